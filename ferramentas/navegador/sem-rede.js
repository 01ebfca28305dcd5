// Carregado antes de The Lounge (node --require): nenhum nome se resolve
// além de localhost. The Lounge procura versões novas no GitHub ao partir e
// busca prévias de links; aqui tudo fica em 127.0.0.1, e essas buscas falham
// na hora, sem sair da máquina. As conexões a um endereço numérico (a rede
// IRC, travada em 127.0.0.1 pela configuração) não passam por aqui.
"use strict";
const dns = require("dns");

const locais = new Set(["localhost", "127.0.0.1", "::1"]);

function recusa(nome) {
    const erro = new Error("sem rede fora desta máquina: " + nome);
    erro.code = "ENOTFOUND";
    erro.hostname = nome;
    return erro;
}

const lookup = dns.lookup;
dns.lookup = function (nome, opcoes, retorno) {
    if (locais.has(String(nome).toLowerCase())) {
        return lookup.apply(this, arguments);
    }
    const fim = typeof opcoes === "function" ? opcoes : retorno;
    process.nextTick(fim, recusa(nome));
};

const lookupPromessa = dns.promises.lookup;
dns.promises.lookup = function (nome) {
    if (locais.has(String(nome).toLowerCase())) {
        return lookupPromessa.apply(this, arguments);
    }
    return Promise.reject(recusa(nome));
};

// A configuração de The Lounge para jogar pelo navegador: modo público (sem
// contas; cada aba é uma pessoa), a rede travada no ngIRCd local e nada que
// saia de 127.0.0.1. As portas vêm do ambiente: LOUNGE_PORTA (a página) e
// LOUNGE_IRC_PORTA (o ngIRCd); LOUNGE_CANAL é o canal do jogo.
"use strict";

module.exports = {
    public: true,
    host: "127.0.0.1",
    port: Number(process.env.LOUNGE_PORTA || 16680),
    bind: "127.0.0.1",
    reverseProxy: false,
    theme: "default",
    prefetch: false,
    prefetchStorage: false,
    disableMediaPreview: true,
    fileUpload: { enable: false },
    transports: ["polling", "websocket"],
    leaveMessage: "",
    // No modo público nada se grava; sem sqlite, que nem está instalado.
    messageStorage: [],
    defaults: {
        name: "Jogo de digitação",
        host: "127.0.0.1",
        port: Number(process.env.LOUNGE_IRC_PORTA || 16667),
        password: "",
        tls: false,
        rejectUnauthorized: true,
        nick: "jogador%%",
        username: "jogador",
        realname: "",
        join: process.env.LOUNGE_CANAL || "#digitacao",
        leaveMessage: "",
    },
    lockNetwork: true,
    identd: { enable: false },
    ldap: { enable: false },
    debug: { ircFramework: false, raw: false },
};

// Clients that run as another local user: a node child process started with
// that uid and gid (the suites run as root inside their namespace).

import { execFile } from 'node:child_process';

export const NOBODY = 65534;

function runAs(uid, script, args) {
  return new Promise((resolve, reject) => {
    execFile(process.execPath, ['-e', script, ...args], { uid, gid: uid, cwd: '/' }, (error, stdout) =>
      error ? reject(error) : resolve(stdout.trim() ? JSON.parse(stdout) : {}),
    );
  });
}

// One HTTP request; resolves to {status, text} or {error}.
export function requestAs(uid, { host, port, method = 'GET', path = '/', headers = {}, body = '' }) {
  const script = `
    const http = require('node:http');
    const [host, port, method, path, headers, body] = process.argv.slice(1);
    const req = http.request({ host, port: Number(port), method, path, headers: JSON.parse(headers), agent: false }, (res) => {
      let text = ''; res.on('data', (c) => (text += c));
      res.on('end', () => console.log(JSON.stringify({ status: res.statusCode, text })));
    });
    req.on('error', (e) => console.log(JSON.stringify({ error: String(e) })));
    if (body) req.write(body);
    req.end();`;
  return runAs(uid, script, [host, String(port), method, path, JSON.stringify(headers), body]);
}

// Sends the raw request text and closes the connection at once, without
// waiting for any answer: the client's socket is gone by the time the server
// looks at it.
export function sendAndCloseAs(uid, { host, port, text }) {
  const script = `
    const net = require('node:net');
    const [host, port, text] = process.argv.slice(1);
    const socket = net.connect(Number(port), host, () => socket.end(text, () => socket.destroy()));
    socket.on('close', () => console.log('{}'));
    socket.on('error', () => {});`;
  return runAs(uid, script, [host, String(port), text]);
}

// An HTTP/1.1 request as raw text, with Content-Length for a body.
export function rawRequest(method, path, { host = 'localhost', headers = {}, body = '' } = {}) {
  const lines = [`${method} ${path} HTTP/1.1`, `Host: ${host}`];
  for (const [name, value] of Object.entries(headers)) lines.push(`${name}: ${value}`);
  if (body) lines.push(`Content-Length: ${Buffer.byteLength(body)}`);
  return `${lines.join('\r\n')}\r\n\r\n${body}`;
}

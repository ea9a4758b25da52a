// Starts wvq-vexora-agent-sim for black-box and end-to-end tests and talks
// to it. Tests must run inside tests/netns-run: the simulators listen on
// 127.0.0.2 and up, which only a private namespace keeps to itself.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

export const buildDir = process.env.WVQ_BUILD_DIR ?? path.resolve(import.meta.dirname, '../../build');
export const simulatorPath = path.join(buildDir, 'wvq-vexora-agent-sim');
export const CONTROLLER_ORIGIN = 'http://localhost:8080';

export function makeTempDir(prefix = 'wvq-sim-test-') {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// Runs the simulator with `args` and collects everything until it exits.
export function runSimulator(args, { env = {}, timeoutMs = 10000 } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(simulatorPath, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => (stdout += chunk));
    child.stderr.on('data', (chunk) => (stderr += chunk));
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`simulator still running after ${timeoutMs} ms: ${stderr}`));
    }, timeoutMs);
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stdout, stderr });
    });
  });
}

// Starts a simulator and waits until it listens. Options: address
// (default 127.0.0.2), port (default 1323), root (default: a new temporary
// directory), name, env, extraArgs, wrap.
export async function startSimulator(options = {}) {
  const address = options.address ?? '127.0.0.2';
  const port = options.port ?? 1323;
  const root = options.root ?? makeTempDir('wvq-sim-root-');
  const args = ['--listen', address, '--port', String(port), '--root', root];
  if (options.name) args.push('--name', options.name);
  args.push(...(options.extraArgs ?? []));
  // wrap: a command that runs the simulator, given as its last arguments.
  const [file, argv] = options.wrap ? [options.wrap[0], [...options.wrap.slice(1), simulatorPath, ...args]] : [simulatorPath, args];
  const child = spawn(file, argv, {
    env: { ...process.env, ...options.env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`simulator did not start: ${stderr}`)), 10000);
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      if (stdout.includes('listening on')) {
        clearTimeout(timer);
        resolve();
      }
    });
    exited.then(({ code }) => {
      clearTimeout(timer);
      reject(new Error(`simulator exited with ${code} before listening: ${stderr}`));
    });
  });
  const host = address.includes(':') ? `[${address}]` : address;
  const boundPort = Number(/listening on http:\/\/.*:(\d+),/.exec(stdout)[1]);
  return {
    address,
    port: boundPort,
    root,
    child,
    exited,
    url: `http://${host}:${boundPort}`,
    get stdout() {
      return stdout;
    },
    get stderr() {
      return stderr;
    },
    request(method, urlPath, init = {}) {
      return request(method, urlPath, { host: address, port: boundPort, ...init });
    },
    // The JSON PATCH the web app sends, with its cache-busting parameter.
    patchJson(urlPath, value, headers = {}) {
      return request('PATCH', `${urlPath}?=${Date.now()}`, {
        host: address,
        port: boundPort,
        headers: { 'content-type': 'application/json', ...headers },
        body: JSON.stringify(value),
      });
    },
    async shell(command) {
      const reply = await this.patchJson('/api/shellCommand', { command });
      if (reply.status !== 200) throw new Error(`shellCommand answered ${reply.status}: ${reply.text}`);
      return reply.json();
    },
    async log() {
      return (await this.request('GET', '/_sim/log')).json();
    },
    async state() {
      return (await this.request('GET', '/_sim/state')).json();
    },
    // Ends the simulator; a file area this helper made is removed.
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      const result = await exited;
      if (options.root === undefined) fs.rmSync(root, { recursive: true, force: true });
      return result;
    },
  };
}

// One request on a fresh connection through node:http, which (unlike fetch)
// sends any Origin the test names and keeps repeated headers apart.
export function request(method, urlPath, { headers = {}, body, host = '127.0.0.2', port = 1323 } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ method, host, port, path: urlPath, headers, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => {
        const bytes = Buffer.concat(chunks);
        resolve({
          status: res.statusCode,
          headers: res.headers,
          rawHeaders: res.rawHeaders,
          body: bytes,
          text: bytes.toString('utf8'),
          json: () => JSON.parse(bytes.toString('utf8')),
        });
      });
      res.on('error', reject);
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

// Whether something accepts TCP connections at host:port right now.
export function isListening(host, port) {
  return new Promise((resolve) => {
    import('node:net').then((net) => {
      const socket = net.connect(port, host);
      socket.once('connect', () => {
        socket.destroy();
        resolve(true);
      });
      socket.once('error', () => resolve(false));
    });
  });
}

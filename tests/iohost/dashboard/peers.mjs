// Real peers for the dashboard's browser test: iomodsim per bus, iohost
// with its dashboard, and a headless chromium. Each is started and stopped
// by its process id; readiness is polled (a pty path printed, the API
// answering), never slept for.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// A port the kernel just handed out on loopback; free unless taken meanwhile.
export async function freePort() {
  const server = net.createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

export async function waitFor(condition, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      const value = await condition();
      if (value) return value;
    } catch {
      // not ready yet
    }
    if (Date.now() > deadline) throw new Error(`timed out after ${timeoutMs} ms: ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// A child process whose output is kept; stop() signals it by its pid and
// waits for it to end (SIGKILL after 5 s).
export class Child {
  constructor(argv) {
    this.process = spawn(argv[0], argv.slice(1), { stdio: ['pipe', 'pipe', 'pipe'] });
    this.out = '';
    this.err = '';
    this.exited = once(this.process, 'exit');
    this.process.stdout.on('data', (chunk) => { this.out += chunk; });
    this.process.stderr.on('data', (chunk) => { this.err += chunk; });
  }

  // The exit status (null when it ended by a signal).
  async stop() {
    if (this.process.exitCode === null && this.process.signalCode === null) {
      process.kill(this.process.pid, 'SIGTERM');
      const timer = setTimeout(() => process.kill(this.process.pid, 'SIGKILL'), 5000);
      await this.exited;
      clearTimeout(timer);
    }
    return this.process.exitCode;
  }
}

// iomodsim serving one bus of the station on a new pseudo-terminal.
export async function startSimulator(iomodsim, station, bus, extra = []) {
  const child = new Child([iomodsim, station, '--pty', '--bus', bus, '--wire-timing', ...extra]);
  const pty = await waitFor(() => /^(\/dev\/\S+)$/m.exec(child.out)?.[1], 10000, `iomodsim of bus ${bus}`);
  return { child, pty };
}

export async function startIohost(iohost, station, port) {
  const child = new Child([iohost, 'run', station, '--lines', '--http', `127.0.0.1:${port}`]);
  const url = `http://127.0.0.1:${port}/`;
  await waitFor(async () => (await fetch(`${url}api/station`)).ok, 20000,
    () => `iohost's dashboard on ${url}\n${child.err}`);
  return { child, url };
}

export async function startBrowser(viewport = { width: 1280, height: 900 }) {
  const profile = tempDir('iohost-chromium-');
  return chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport,
    // Without the background-networking flags chromium reaches out to the
    // internet at start, which this machine's closed network refuses.
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

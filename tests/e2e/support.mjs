// Shared by the browser tests: start Quillmar's web server on a free loopback port,
// and a headless Chromium driven by playwright-core.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const buildDir = process.env.QM_BUILD_DIR ?? join(root, 'build');
export const quillmar = join(buildDir, 'src', 'quillmar');
export const resultsDir = join(root, 'test-results');
mkdirSync(resultsDir, { recursive: true });

// `dataDir`: keep the server's data there (to restart on it); otherwise a temporary
// folder removed on stop.
export async function startServer(extraArgs = [], dataDir = null) {
  const data = dataDir ?? mkdtempSync(join(tmpdir(), 'qm-e2e-'));
  // Tests stay on loopback: no outside weather service.
  const child = spawn(quillmar, ['serve', '--listen', '127.0.0.1:0', '--data', data, ...extraArgs], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, QM_WEATHER_OFF: '1' },
  });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('el servidor no arrancó: ' + stderr)), 15000);
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:(\d+)\//);
      if (m) { clearTimeout(timer); resolve(m[0].replace(/\/$/, '')); }
    });
    child.on('exit', (code) => reject(new Error(`el servidor terminó (${code}): ${stderr}`)));
  });
  return {
    url,
    stderr: () => stderr,
    async stop() {
      child.kill('SIGTERM');
      await new Promise((r) => (child.exitCode !== null ? r() : child.on('exit', r)));
      if (!dataDir) rmSync(data, { recursive: true, force: true });
    },
  };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// Collects console errors (CSP violations included) of a page.
export function watchConsole(page) {
  const errors = [];
  page.on('console', (msg) => { if (msg.type() === 'error') errors.push(msg.text()); });
  page.on('pageerror', (err) => errors.push(String(err)));
  return errors;
}

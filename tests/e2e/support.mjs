// Shared by the browser tests: start Quillmar's web server on a free loopback port,
// and a headless Chromium driven by playwright-core; sign in, enter a branch, close everything.
import { before, after } from 'node:test';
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
    dataDir: data,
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

// Headless Chromium cannot print (printing a PDF frame may crash the page): every frame's print()
// only counts, in window.top.__qmPrints, so a test can see the ticket was sent to print.
export async function countPrints(context) {
  await context.addInitScript(() => {
    window.print = () => { window.top.__qmPrints = (window.top.__qmPrints ?? 0) + 1; };
  });
}

// Collects console errors (CSP violations included) of a page.
export function watchConsole(page) {
  const errors = [];
  page.on('console', (msg) => { if (msg.type() === 'error') errors.push(msg.text()); });
  page.on('pageerror', (err) => errors.push(String(err)));
  return errors;
}

// A sandbox service of its own (with the test hooks), for tests that act on the service's side.
export async function startSandbox() {
  const data = mkdtempSync(join(tmpdir(), 'qm-sandbox-'));
  const child = spawn(quillmar, ['sandbox', '--faults', '--listen', '127.0.0.1:0', '--data', data], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const apiRoot = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('el sandbox no arrancó: ' + stderr)), 15000);
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/(http:\/\/127\.0\.0\.1:\d+\/backend\/seller)/);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    });
    child.on('exit', (code) => reject(new Error(`el sandbox terminó (${code}): ${stderr}`)));
  });
  return {
    apiRoot,
    // A test hook or operation of the sandbox, form-encoded, with the API key.
    async post(path, fields) {
      const res = await fetch(apiRoot + '/rest' + path, {
        method: 'POST',
        headers: { 'X-API-KEY': process.env.QM_API_KEY ?? '5f3a9c2e7b1d4068a2c4e6f8' },
        body: new URLSearchParams(fields),
      });
      return res.json();
    },
    async stop() {
      child.kill('SIGTERM');
      await new Promise((r) => (child.exitCode !== null ? r() : child.on('exit', r)));
      rmSync(data, { recursive: true, force: true });
    },
  };
}

// Types the user and password on the sign-in page and sends them.
export async function signIn(page, url, username, password = 'demo1234') {
  await page.goto(url + '/login');
  await page.fill('#login-username', username);
  await page.fill('#login-password', password);
  await page.click('#login-submit');
}

// A new profile sees the first-run tour 1.5 s after its first page in the frame; close it
// as a person would. A blocking panel comes first (the sale screen's cash panel) and the tour
// waits behind it: then it is marked seen as its "×" does.
export async function closeTour(page) {
  const layer = page.locator('#qm-tour-layer');
  await page.locator('#qm-tour-layer, [data-blocking]').first().waitFor({ timeout: 5000 });
  if (await layer.count() === 0) {
    await page.evaluate(() => window.htmx.ajax('POST', '/shell/tour-visto', { swap: 'none' }));
    return;
  }
  await page.locator('#qm-tour-layer .tour-close').click();
  await layer.waitFor({ state: 'detached' });
}

// Signs in and enters a branch of the first company (a new profile: the tour is still due).
export async function openBranch(page, url, username, branch, password = 'demo1234') {
  await signIn(page, url, username, password);
  await page.waitForURL(/select-workspace/);
  await page.locator('.workspace-branch', { hasText: branch }).locator('button').first().click();
  await page.waitForURL((u) => !/select-workspace|login/.test(new URL(u).pathname));
}

// Signs in and enters a branch of the first company, past the tour.
export async function enterBranch(page, url, username, branch, password = 'demo1234') {
  await openBranch(page, url, username, branch, password);
  await closeTour(page);
}

// Nothing of htmx's in flight: no request, swap or settle.
export function settled(page) {
  return page.waitForFunction(() => !document.querySelector('.htmx-request, .htmx-swapping, .htmx-settling'));
}

// On the sale screen: opens the cash session with `cash` when the screen asks for it first.
export async function openCashIfAsked(page, cash) {
  await page.locator('#pos-side #pos-number').waitFor();
  await page.waitForLoadState('networkidle');
  const submit = page.locator('#pos-gate-open-submit');
  if (await submit.count()) {
    await page.fill('#pos-open-cash', cash);
    await submit.click();
    await page.locator('#pos-gate').waitFor({ state: 'detached' });
  }
}

// A browser for a file's tests: launched before them, closed after.
export function useBrowser() {
  const holder = {};
  before(async () => { holder.browser = await launchBrowser(); });
  after(async () => { await holder.browser?.close(); });
  return holder;
}

// A page in a window of its own (a new context: no cookies shared) with its console errors
// watched; signed in as `user` at `branch` of the program at `url` when a user is given; with
// print() only counted when `prints`. `fn` gets { page, errors, context }; the window closes
// after it, whatever happens.
export async function withPage(browser, { url, user, branch = 'Sede Principal', viewport, prints = false } = {}, fn) {
  const context = await browser.newContext(viewport ? { viewport } : {});
  try {
    if (prints) await countPrints(context);
    const page = await context.newPage();
    const errors = watchConsole(page);
    if (user) await enterBranch(page, url, user, branch);
    return await fn({ page, errors, context });
  } finally {
    await context.close();
  }
}

// A program of its own for one test (a fresh sandbox unless `args` say otherwise), stopped after.
export async function withServer(args, fn) {
  const server = await startServer(args);
  try {
    return await fn(server);
  } finally {
    await server.stop();
  }
}

// The program and a browser for a file's tests, started before them and closed after: against
// the built-in sandbox unless `args` say otherwise, or against a sandbox of its own (with the
// test hooks) with `ownSandbox`. `app.page(options, fn)` is withPage on that program.
export function useApp({ args = ['--sandbox'], ownSandbox = false } = {}) {
  const app = useBrowser();
  app.page = (options, fn) => withPage(app.browser, { url: app.url, ...options }, fn);
  before(async () => {
    if (ownSandbox) app.sandbox = await startSandbox();
    app.server = await startServer(ownSandbox ? ['--api-url', app.sandbox.apiRoot] : args);
    app.url = app.server.url;
  });
  after(async () => {
    await app.server?.stop();
    await app.sandbox?.stop();
  });
  return app;
}

// The start page asks the service after it shows: connected to the sandbox, or a clear
// message when the service cannot be reached.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startServer, launchBrowser, watchConsole, resultsDir } from './support.mjs';

test('on the sandbox the start page shows the service connected', async () => {
  const server = await startServer(['--sandbox']);
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
    const errors = watchConsole(page);
    await page.goto(server.url + '/');
    await page.locator('#start-status .badge-success', { hasText: 'Conectado' }).waitFor();
    assert.match(await page.locator('#start-service').textContent(), /\/backend\/seller/);
    await page.screenshot({ path: join(resultsDir, 'start-sandbox.png') });
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.stop();
  }
});

test('an unreachable service is told plainly and the page stays usable', async () => {
  const server = await startServer(['--api-url', 'http://127.0.0.1:9/backend/seller']);
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await page.goto(server.url + '/');
    await page.locator('#start-status .badge-danger', { hasText: 'Sin conexión' }).waitFor();
    assert.match(await page.locator('#start-status').textContent(), /No se pudo conectar con el servicio/);
  } finally {
    await browser.close();
    await server.stop();
  }
});

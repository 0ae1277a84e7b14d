// Tickets printed without a dialog through the local print agent: the printer settings screen
// (check, search, test ticket) and then a sale whose ticket reaches the agent on its own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { useApp, settled, openCashIfAsked, resultsDir } from './support.mjs';

// A stand-in of the agent on loopback: the token checked on every request, preflights answered.
async function startFakeAgent(token) {
  const jobs = [];
  const server = createServer((req, res) => {
    const cors = {
      'Access-Control-Allow-Origin': req.headers.origin ?? '*',
      'Access-Control-Allow-Headers': 'Content-Type, X-Quillmar-Token',
      'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
    };
    const answer = (status, body) => {
      res.writeHead(status, { ...cors, 'Content-Type': 'application/json' });
      res.end(JSON.stringify(body));
    };
    if (req.method === 'OPTIONS') { res.writeHead(204, cors); res.end(); return; }
    if (req.headers['x-quillmar-token'] !== token) { answer(401, { error: 'Token incorrecto' }); return; }
    if (req.url === '/health') { answer(200, { ok: true, version: '1.0.1' }); return; }
    if (req.url === '/printers') {
      answer(200, [{ name: 'PDF', is_default: false }, { name: 'TM-T20', is_default: true }]);
      return;
    }
    if (req.url === '/print' && req.method === 'POST') {
      let body = '';
      req.on('data', (d) => { body += d; });
      req.on('end', () => { jobs.push(JSON.parse(body)); answer(200, { ok: true }); });
      return;
    }
    answer(404, { error: 'no' });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { url: `http://127.0.0.1:${server.address().port}`, jobs, stop: () => new Promise((r) => server.close(r)) };
}

const app = useApp();
let agent;
before(async () => { agent = await startFakeAgent('tok-123'); });
after(async () => { await agent?.stop(); });

test('the owner sets up the print agent and a sale prints through it', () =>
  app.page({ viewport: { width: 1366, height: 900 }, user: 'dueno' }, async ({ page, errors }) => {
    await page.goto(app.url + '/configuracion/impresora');
    await page.locator('#printer-page', { hasText: 'Impresora de tickets' }).waitFor();
    assert.ok(await page.locator('#printer-mode-browser').isChecked());

    // Agent mode: its address (the trailing slash goes while typing) and a wrong token first.
    await page.check('#printer-mode-agent');
    await page.locator('#printer-guide', { hasText: 'Instalación guiada para Chrome o Edge' }).waitFor();
    await page.fill('#printer-agent-url', agent.url + '/');
    assert.equal(await page.inputValue('#printer-agent-url'), agent.url);
    await page.press('#printer-agent-url', 'Tab');
    await settled(page);
    await page.fill('#printer-agent-token', 'wrong');
    await page.press('#printer-agent-token', 'Tab');
    await settled(page);
    await page.click('#printer-agent-test');
    await page.locator('.notice', { hasText: 'Token incorrecto o agente no disponible' }).waitFor();

    // The right token: the background check ticks the connection step.
    await page.fill('#printer-agent-token', 'tok-123');
    await page.press('#printer-agent-token', 'Tab');
    await page.locator('#printer-agent-status', { hasText: 'Agente Quillmar conectado' }).waitFor();
    await page.click('#printer-search');
    await page.locator('.notice', { hasText: '2 impresora(s) encontrada(s)' }).waitFor();
    await page.locator('#printer-name option', { hasText: 'TM-T20 (predeterminada)' }).waitFor({ state: 'attached' });
    assert.equal(await page.inputValue('#printer-name'), 'TM-T20');

    await page.click('#printer-test');
    await page.locator('.notice', { hasText: 'Prueba enviada. Confirma que el ticket salió correctamente' }).waitFor();
    await page.locator('[data-testid="printer-step-5"].is-done').waitFor();
    assert.equal(agent.jobs.length, 1);
    assert.equal(agent.jobs[0].printerName, 'TM-T20');
    assert.ok(Buffer.from(agent.jobs[0].pdfBase64, 'base64').subarray(0, 4).equals(Buffer.from('%PDF')));
    await page.screenshot({ path: join(resultsDir, 'printer-settings.png'), fullPage: true });

    // A sale: its ticket goes to the agent as the success dialog shows, without a print dialog.
    await page.goto(app.url + '/ventas');
    await openCashIfAsked(page, '50');
    const search = page.locator('#pos-search');
    await search.fill('P0002');
    await search.press('Enter');
    await page.locator('#price-chooser').waitFor();
    await page.keyboard.press('Enter');
    await page.locator('#pos-line-2').waitFor();
    await settled(page);
    await page.click('#pos-charge');
    await page.locator('#payment-dialog', { hasText: 'Cobrar venta' }).waitFor();
    await page.click('#payment-confirm');
    await page.locator('#payment-success', { hasText: 'Venta Exitosa' }).waitFor();
    await page.locator('.notice', { hasText: 'Ticket enviado a la impresora local' }).waitFor();
    assert.equal(agent.jobs.length, 2);
    assert.equal(agent.jobs[1].printerName, 'TM-T20');
    await page.waitForTimeout(600);  // the preview loads
    await page.screenshot({ path: join(resultsDir, 'sale-printed-by-agent.png') });
    // The agent refusing the wrong token on purpose is the browser's only complaint.
    assert.deepEqual(errors.filter((e) => !e.includes('401 (Unauthorized)')), []);
  }));

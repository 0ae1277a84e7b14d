// Click to paint on the sale screen, in headless Chromium against the engine and the sandbox:
// from the cashier's click on a cart line's "+" to the first frame that shows the new quantity
// and total, with 50 lines in the cart. Baseline measured in the same run: a click whose change
// the page makes by itself (opening a <details> box), click to its painted frame.
// Target: p95 at most 50 ms.
import { startServer, launchBrowser, enterBranch } from '../tests/e2e/support.mjs';

const N = Number(process.env.QM_BENCH_N ?? 80);
const LINES = Number(process.env.QM_BENCH_LINES ?? 50);
const pct = (xs, p) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))]; };
const fmt = (x) => x.toFixed(1).padStart(6) + ' ms';

const browser = await launchBrowser();
const server = await startServer(['--sandbox']);
try {
  const page = await (await browser.newContext({ viewport: { width: 1366, height: 900 } })).newPage();
  await enterBranch(page, server.url, 'dueno', 'Sede Principal');
  await page.goto(server.url + '/ventas');
  await page.locator('#pos-side #pos-number').waitFor();
  await page.waitForLoadState('networkidle');
  if (await page.locator('#pos-gate-open-submit').count()) {
    await page.fill('#pos-open-cash', '0');
    await page.click('#pos-gate-open-submit');
    await page.locator('#pos-gate').waitFor({ state: 'detached' });
  }
  // A long cart, filled through the same endpoint the cards use.
  await page.evaluate(async (lines) => {
    const csrf = document.querySelector('meta[name="csrf-token"]')?.content ?? '';
    for (let i = 1; i <= lines; i += 1) {
      const producto = JSON.stringify({ pid: String(1000 + i), product_name: 'Producto ' + i, tipo: 'S', product_price: '12.50', idtipoafectacion: '10', taxrate: '18', tax_inc: '1' });
      await window.htmx.ajax('POST', '/ventas/carrito/agregar', { target: '#pos-side', values: { producto }, headers: { 'X-CSRF-Token': csrf } });
    }
  }, LINES);
  await page.locator(`#pos-count`, { hasText: String(LINES) }).waitFor();
  await page.waitForLoadState('networkidle');

  // Click → the frame that shows the changed total: the next animation frame after the change,
  // then a task, which runs once that frame is painted.
  const measure = (selector, changed) => page.evaluate(({ selector, changed }) => new Promise((resolve) => {
    const target = document.querySelector(changed);
    const before = target?.textContent ?? '';
    const t0 = performance.now();
    const watch = new MutationObserver(() => {
      const now = document.querySelector(changed);
      if ((now?.textContent ?? '') === before && now?.open === undefined) return;
      watch.disconnect();
      requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0));
    });
    watch.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    document.querySelector(selector).click();
  }), { selector, changed });

  const line = `#pos-line-${1000 + Math.ceil(LINES / 2)}`;
  const click = [];
  for (let i = 0; i < N; i += 1) {
    const plus = i % 2 === 0;
    click.push(await measure(`${line} .pos-line-${plus ? 'plus' : 'minus'}`, '#pos-total'));
    await page.waitForFunction(() => !document.querySelector('.htmx-request, .htmx-swapping, .htmx-settling'));
  }
  // Baseline: a change the page makes alone.
  await page.evaluate(() => {
    const d = document.createElement('details');
    d.id = 'bench-details';
    d.innerHTML = '<summary id="bench-summary">Detalle</summary><p>Contenido</p>';
    document.querySelector('#pos-page').prepend(d);
  });
  const local = [];
  for (let i = 0; i < N; i += 1) local.push(await measure('#bench-summary', '#bench-details'));

  console.log(`baseline (local change) p50 ${fmt(pct(local, 50))}  p95 ${fmt(pct(local, 95))}`);
  console.log(`click "+" (${LINES} lines)   p50 ${fmt(pct(click, 50))}  p95 ${fmt(pct(click, 95))}  (${(pct(click, 50) / pct(local, 50)).toFixed(1)}x baseline p50)`);
  console.log(`target (p95 <= 50 ms): ${pct(click, 95) <= 50 ? 'met' : 'NOT met'}`);
} finally {
  await server.stop();
  await browser.close();
}

// The realtime channel as a page sees it: the service announces, the engine relays, the open
// page raises the window event; a colleague's chat message shows its notice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { useApp, resultsDir } from './support.mjs';

const app = useApp({ ownSandbox: true });
const viewport = { width: 1280, height: 800 };

test('a branch hears its own WhatsApp messages and a cashier their chat, nothing else', () =>
  app.page({ viewport, user: 'dueno', branch: 'Sede Norte' }, ({ page: owner, errors: ownerErrors }) =>
  app.page({ viewport, user: 'cajero' }, async ({ page: cashier, errors: cashierErrors }) => {
    const listen = (page) => page.evaluate(() => {
      window.__heard = [];
      for (const name of ['qm-whatsapp-realtime', 'qm-chat-realtime']) {
        window.addEventListener(name, (e) => window.__heard.push({ name, detail: e.detail }));
      }
    });
    await listen(owner);
    await listen(cashier);

    // Wait until both channels are up: a message to each branch until it lands.
    const heard = (page) => page.evaluate(() => window.__heard);
    for (let i = 0; i < 50 && (await heard(owner)).length === 0; i += 1) {
      await app.sandbox.post('/_realtime', { loc: '2', message: JSON.stringify({ type: 'whatsapp_message', data: { content: 'norte ' + i } }) });
      await owner.waitForTimeout(100);
    }
    const north = await heard(owner);
    assert.ok(north.length >= 1, 'the owner never heard the north branch');
    assert.equal(north[0].name, 'qm-whatsapp-realtime');
    assert.match(north[0].detail.content, /^norte /);
    assert.deepEqual(await heard(cashier), [], 'the main branch heard the north one');

    // A chat message for the cashier (employee 103) shows the notice on their page only.
    await cashier.waitForTimeout(300);
    const sent = await app.sandbox.post('/_realtime', {
      employee_id: '103',
      message: JSON.stringify({ type: 'chat_message', receiver_id: 103, sender_id: 101, message: '¿Cuadró la caja?' }),
    });
    assert.equal(sent.data.sent, 1);
    await cashier.locator('#qm-notices .notice', { hasText: 'Nuevo mensaje interno' }).waitFor();
    await cashier.waitForTimeout(300);  // past the notice's entrance
    await cashier.screenshot({ path: join(resultsDir, 'realtime-chat-notice.png') });
    const cashierHeard = await heard(cashier);
    assert.equal(cashierHeard.length, 1);
    assert.equal(cashierHeard[0].detail.message, '¿Cuadró la caja?');
    assert.equal((await heard(owner)).filter((h) => h.name === 'qm-chat-realtime').length, 0);
    const errors = [...ownerErrors, ...cashierErrors];
    assert.deepEqual(errors.filter((e) => !/push|Notification|service worker|SW registro/i.test(e)), []);
  })));

// The page script: the few things only a browser can do. Screens are rendered by the
// engine; this wires htmx to our notices, confirmation dialog and security headers.
(() => {
  'use strict';

  const bridge = () => window.__QUILLMAR__;
  const isDesktop = () => Boolean(bridge());

  // ---- per-window id: the engine keeps the per-window store under it ------------------
  const windowId = (() => {
    try {
      let id = sessionStorage.getItem('qm-window');
      if (!id) {
        id = (crypto.randomUUID && crypto.randomUUID()) || String(Date.now()) + '-' + Math.random().toString(16).slice(2);
        sessionStorage.setItem('qm-window', id);
      }
      return id;
    } catch {
      return '';
    }
  })();

  const csrfToken = () => document.querySelector('meta[name="csrf-token"]')?.content ?? '';

  document.addEventListener('htmx:configRequest', (event) => {
    event.detail.headers['X-CSRF-Token'] = csrfToken();
    if (windowId) event.detail.headers['X-QM-Window'] = windowId;
  });

  // ---- notices -----------------------------------------------------------------------
  const stack = () => document.getElementById('qm-notices');
  const timers = new Map();

  function removeNotice(el) {
    if (!el || !el.isConnected) return;
    el.classList.add('is-leaving');
    setTimeout(() => el.remove(), 200);
  }

  // A modal dialog sits in the top layer, above any z-index: the stack is a manual popover,
  // shown again after each notice so it lands above the dialog that raised it.
  function raiseStack(host) {
    if (typeof host.showPopover !== 'function') return;
    if (!host.hasAttribute('popover')) host.setAttribute('popover', 'manual');
    try {
      if (host.matches(':popover-open')) host.hidePopover();
      host.showPopover();
    } catch { /* not connected yet */ }
  }

  function showNotice(notice) {
    const host = stack();
    if (!host || !notice || !notice.message) return;
    const kind = ['success', 'error', 'plain', 'progress'].includes(notice.kind) ? notice.kind : 'plain';
    const domId = notice.id ? 'notice-' + String(notice.id).replace(/[^A-Za-z0-9_-]/g, '_') : '';
    let el = domId ? document.getElementById(domId) : null;
    const fresh = !el;
    if (fresh) {
      el = document.createElement('div');
      if (domId) el.id = domId;
    }
    el.className = 'notice notice-' + kind + (notice.icon ? ' has-icon' : '');
    el.setAttribute('role', kind === 'error' ? 'alert' : 'status');
    el.replaceChildren();
    if (kind === 'progress') {
      const spin = document.createElement('span');
      spin.className = 'spinner';
      spin.setAttribute('aria-hidden', 'true');
      el.append(spin);
    }
    if (notice.icon) {
      const icon = document.createElement('span');
      icon.className = 'notice-icon';
      icon.setAttribute('aria-hidden', 'true');
      icon.textContent = notice.icon;
      el.append(icon);
    }
    const text = document.createElement('span');
    text.className = 'notice-message';
    text.textContent = notice.message;
    const close = document.createElement('button');
    close.type = 'button';
    close.className = 'notice-close';
    close.setAttribute('aria-label', 'Cerrar');
    close.textContent = '×';
    close.addEventListener('click', () => removeNotice(el));
    el.append(text, close);
    if (fresh) host.append(el);
    raiseStack(host);
    clearTimeout(timers.get(el));
    const duration = Number.isFinite(notice.duration) ? notice.duration : 3000;
    if (duration > 0) timers.set(el, setTimeout(() => removeNotice(el), duration));
  }
  window.qmNotice = showNotice;

  document.addEventListener('qm:notice', (event) => {
    const list = Array.isArray(event.detail?.value) ? event.detail.value : Array.isArray(event.detail) ? event.detail : [];
    list.forEach(showNotice);
  });

  // A button with data-progress shows a progress notice while its request runs; the
  // answer's notice with the same id (data-notice-id) replaces it in place.
  document.addEventListener('htmx:beforeRequest', (event) => {
    const elt = event.detail.elt;
    const message = elt?.dataset?.progress;
    if (message) showNotice({ kind: 'progress', message, id: elt.dataset.noticeId || 'progress', duration: 0 });
    if (elt instanceof HTMLButtonElement) elt.classList.add('is-busy');
  });
  document.addEventListener('htmx:afterRequest', (event) => {
    const elt = event.detail.elt;
    if (elt instanceof HTMLButtonElement) elt.classList.remove('is-busy');
    const id = elt?.dataset?.progress ? elt.dataset.noticeId || 'progress' : '';
    if (id) {
      // The answer carried no result notice: drop the progress one.
      setTimeout(() => {
        const el = document.getElementById('notice-' + id);
        if (el && el.classList.contains('notice-progress')) removeNotice(el);
      }, 0);
    }
  });
  // Transport failures are told to the user once, in Spanish.
  document.addEventListener('htmx:sendError', () =>
    showNotice({ kind: 'error', message: 'No se pudo conectar. Revisa tu conexión e inténtalo de nuevo.', id: 'net-error', duration: 6000 }));
  document.addEventListener('htmx:responseError', (event) => {
    if (event.detail.xhr?.getResponseHeader('HX-Trigger')) return;  // the engine sent its own notice
    showNotice({ kind: 'error', message: 'Error desconocido en el servidor', id: 'api-error', duration: 6000 });
  });

  // ---- confirmation dialog -----------------------------------------------------------
  function confirmDialog({ message, title, ok, cancel, danger }) {
    const dialog = document.getElementById('qm-confirm');
    if (!dialog || typeof dialog.showModal !== 'function') return Promise.resolve(window.confirm(message));
    dialog.querySelector('#qm-confirm-title').textContent = title || '¿Confirmas esta acción?';
    dialog.querySelector('#qm-confirm-message').textContent = message || '';
    dialog.querySelector('#qm-confirm-ok').textContent = ok || 'Confirmar';
    dialog.querySelector('#qm-confirm-cancel').textContent = cancel || 'Cancelar';
    dialog.classList.toggle('is-danger', Boolean(danger));
    dialog.querySelector('#qm-confirm-ok').className = 'btn ' + (danger ? 'btn-danger' : 'btn-primary');
    dialog.returnValue = '';
    return new Promise((resolve) => {
      dialog.addEventListener('close', () => resolve(dialog.returnValue === 'ok'), { once: true });
      dialog.showModal();
      dialog.querySelector(danger ? '#qm-confirm-cancel' : '#qm-confirm-ok').focus();
    });
  }
  window.qmConfirm = confirmDialog;

  document.addEventListener('htmx:confirm', (event) => {
    const elt = event.detail.elt;
    if (!elt?.hasAttribute('hx-confirm')) return;
    event.preventDefault();
    confirmDialog({
      message: event.detail.question,
      title: elt.dataset.confirmTitle,
      ok: elt.dataset.confirmOk,
      cancel: elt.dataset.confirmCancel,
      danger: elt.hasAttribute('data-confirm-danger'),
    }).then((yes) => { if (yes) event.detail.issueRequest(true); });
  });

  // ---- small helpers of forms --------------------------------------------------------
  // A button with data-busy-label shows it while its request runs ("Accediendo...").
  document.addEventListener('htmx:beforeRequest', (event) => {
    const form = event.detail.elt;
    const button = form instanceof HTMLFormElement ? form.querySelector('[data-busy-label]') : event.detail.elt;
    if (button?.dataset?.busyLabel) {
      button.dataset.idleLabel = button.textContent;
      button.textContent = button.dataset.busyLabel;
    }
  });
  document.addEventListener('htmx:afterRequest', (event) => {
    const form = event.detail.elt;
    const button = form instanceof HTMLFormElement ? form.querySelector('[data-busy-label]') : event.detail.elt;
    if (button?.dataset?.idleLabel && button.isConnected) button.textContent = button.dataset.idleLabel;
  });
  // Show or hide a password field.
  document.addEventListener('click', (event) => {
    const toggle = event.target instanceof Element ? event.target.closest('[data-toggle-password]') : null;
    if (!toggle) return;
    const input = document.getElementById(toggle.dataset.togglePassword);
    if (!input) return;
    const show = input.type === 'password';
    input.type = show ? 'text' : 'password';
    toggle.textContent = show ? 'Ocultar' : 'Mostrar';
    toggle.setAttribute('aria-pressed', String(show));
    toggle.setAttribute('aria-label', show ? 'Ocultar contraseña' : 'Mostrar contraseña');
  });

  // ---- dialogs the engine sends (company switcher and the like) ----------------------
  // A dialog with data-close-get asks that address when it closes without a result (×,
  // Escape, "Cancelar"); the answer goes into data-close-target.
  const showNewDialogs = () => {
    // Each dialog is shown once: one closed a moment ago may still wait for its removal.
    document.querySelectorAll('dialog[data-autoshow]:not([open]):not([data-shown])').forEach((d) => {
      d.dataset.shown = '1';
      d.addEventListener('close', () => {
        if (d.returnValue !== 'done' && d.dataset.closeGet && document.querySelector(d.dataset.closeTarget || '#none')) {
          window.htmx?.ajax('GET', d.dataset.closeGet, { target: d.dataset.closeTarget, swap: d.dataset.closeSwap || 'outerHTML' });
        }
        d.remove();
      }, { once: true });
      d.showModal();
      // data-focus: the field the dialog starts on (selected, so typing replaces it).
      const first = d.dataset.focus ? d.querySelector(d.dataset.focus) : null;
      if (first instanceof HTMLElement) {
        first.focus();
        if (first instanceof HTMLInputElement) first.select();
      }
    });
  };
  document.addEventListener('htmx:afterSettle', showNewDialogs);
  // Closed by the engine after the dialog did its work: 'done' tells it apart from a cancel.
  document.addEventListener('qm:close-dialog', () => document.querySelectorAll('dialog[data-autoshow][open]').forEach((d) => d.close('done')));
  document.addEventListener('click', (event) => {
    const el = event.target instanceof Element ? event.target : null;
    if (el?.closest('[data-close-dialog]')) el.closest('dialog')?.close();
    if (el?.closest('[data-reload-page]')) window.location.reload();
    // A click outside the header's search closes its list.
    if (!el?.closest('.qm-header-search')) document.getElementById('shell-search-results')?.replaceChildren();
    const dismiss = el?.closest('[data-dismiss]');
    if (dismiss) document.getElementById(dismiss.dataset.dismiss)?.remove();
  });
  // A document field that looks itself up once complete ("lookup" event), or on Enter.
  document.addEventListener('input', (event) => {
    const el = event.target;
    if (!(el instanceof HTMLInputElement) || !el.dataset.autolookup) return;
    const digits = el.value.replace(/\D/g, '');
    if (digits !== el.value) el.value = digits;
    if (digits.length === Number(el.dataset.autolookup) && el.dataset.lookedUp !== digits) {
      el.dataset.lookedUp = digits;
      window.htmx?.trigger(el, 'lookup');
    }
  });
  document.addEventListener('keydown', (event) => {
    const el = event.target;
    if (event.key !== 'Enter' || !(el instanceof HTMLInputElement) || !el.dataset.autolookup) return;
    event.preventDefault();
    window.htmx?.trigger(el, 'lookup');
  });

  // ---- copy and fill buttons ----------------------------------------------------------
  // data-copy: the text to put on the clipboard; the button shows its copied state for
  // 1500 ms (data-copied-label, else "¡Copiado!", or ✓ on an icon button) and, with
  // data-copy-notice, a success notice.
  function copyText(text) {
    if (navigator.clipboard && window.isSecureContext) return navigator.clipboard.writeText(text);
    return new Promise((resolve, reject) => {
      const area = document.createElement('textarea');
      area.value = text;
      area.setAttribute('readonly', '');
      area.className = 'sr-only';
      // Inside an open modal dialog, or the selection would fall outside it.
      ([...document.querySelectorAll('dialog[open]')].pop() || document.body).append(area);
      area.select();
      const ok = document.execCommand('copy');
      area.remove();
      if (ok) resolve(); else reject(new Error('copy'));
    });
  }
  const copyTimers = new WeakMap();
  document.addEventListener('click', (event) => {
    const el = event.target instanceof Element ? event.target.closest('[data-copy]') : null;
    if (!el) return;
    event.preventDefault();
    copyText(el.dataset.copy).then(() => {
      if (el.dataset.copyNotice) showNotice({ kind: 'success', message: el.dataset.copyNotice });
      if (!copyTimers.has(el)) el.dataset.copyIdle = el.textContent;
      el.textContent = el.dataset.copiedLabel || (el.classList.contains('btn-icon') ? '✓' : '¡Copiado!');
      el.classList.add('is-copied');
      clearTimeout(copyTimers.get(el));
      copyTimers.set(el, setTimeout(() => {
        el.textContent = el.dataset.copyIdle;
        el.classList.remove('is-copied');
        copyTimers.delete(el);
      }, 1500));
    }).catch(() => showNotice({ kind: 'error', message: 'No se pudo copiar al portapapeles' }));
  });
  // data-fill: the field (a selector) that gets data-fill-value, as if typed ("Pagar Todo").
  document.addEventListener('click', (event) => {
    const el = event.target instanceof Element ? event.target.closest('[data-fill]') : null;
    const field = el ? document.querySelector(el.dataset.fill) : null;
    if (!(field instanceof HTMLInputElement)) return;
    field.value = el.dataset.fillValue ?? '';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    field.dispatchEvent(new Event('change', { bubbles: true }));
    field.focus();
  });

  // ---- the shell: sidebar and menu ---------------------------------------------------
  const post = (url, values) => window.htmx?.ajax('POST', url, { values, swap: 'none' });
  document.addEventListener('click', (event) => {
    const el = event.target instanceof Element ? event.target : null;
    const app = document.getElementById('qm-app');
    if (!app) return;
    if (el?.closest('[data-toggle-sidebar]')) {
      if (window.matchMedia('(max-width: 899.98px)').matches) {
        app.classList.toggle('is-nav-open');
      } else {
        const collapsed = app.classList.toggle('is-collapsed');
        el.closest('[data-toggle-sidebar]').setAttribute('aria-label', collapsed ? 'Expandir menú' : 'Contraer menú');
        post('/shell/sidebar', { collapsed: String(collapsed) });
      }
    } else if (el?.closest('[data-close-sidebar]') || el?.closest('.qm-nav a')) {
      app.classList.remove('is-nav-open');  // the overlay closes on navigation
    }
  });
  // One menu group open at a time (details[name]); the open one is remembered.
  document.addEventListener('toggle', (event) => {
    const group = event.target;
    if (!(group instanceof HTMLDetailsElement) || !group.dataset.menuGroup || !event.isTrusted) return;
    if (group.open) post('/shell/menu', { group: group.dataset.menuGroup });
    else if (!document.querySelector('details[data-menu-group][open]')) post('/shell/menu', { group: '' });
  }, true);

  // ---- first-run tour ---------------------------------------------------------------
  function startTour() {
    const template = document.getElementById('qm-tour');
    if (!template || document.getElementById('qm-tour-layer')) return;
    let steps;
    try { steps = JSON.parse(template.dataset.steps); } catch { return; }
    let index = 0;
    const layer = document.createElement('div');
    layer.id = 'qm-tour-layer';
    layer.className = 'tour-layer';
    const spot = document.createElement('div');
    spot.className = 'tour-spot';
    const card = document.createElement('div');
    card.className = 'tour-card card';
    card.setAttribute('role', 'dialog');
    card.setAttribute('aria-live', 'polite');
    layer.append(spot, card);
    document.body.append(layer);
    const finish = () => {
      layer.remove();
      template.remove();
      post('/shell/tour-visto', {});
      nextInLine();
    };
    layer.addEventListener('click', (e) => { if (e.target === layer || e.target === spot) finish(); });
    const show = () => {
      const step = steps[index];
      const target = document.getElementById(step.target);
      const rect = target?.getBoundingClientRect();
      card.replaceChildren();
      const close = Object.assign(document.createElement('button'), { type: 'button', className: 'notice-close tour-close', textContent: '×' });
      close.setAttribute('aria-label', 'Cerrar');
      close.addEventListener('click', finish);
      const title = Object.assign(document.createElement('h3'), { className: 'tour-title', textContent: step.title });
      const text = Object.assign(document.createElement('p'), { className: 'tour-text', textContent: step.text });
      const dots = Object.assign(document.createElement('div'), { className: 'tour-dots' });
      steps.forEach((_, i) => dots.append(Object.assign(document.createElement('span'), { className: i === index ? 'is-current' : '' })));
      const actions = Object.assign(document.createElement('div'), { className: 'tour-actions' });
      if (index > 0) {
        const back = Object.assign(document.createElement('button'), { type: 'button', className: 'btn btn-ghost btn-sm', textContent: '←' });
        back.setAttribute('aria-label', 'Anterior');
        back.addEventListener('click', () => { index -= 1; show(); });
        actions.append(back);
      }
      const last = index === steps.length - 1;
      const next = Object.assign(document.createElement('button'), { type: 'button', className: 'btn btn-primary btn-sm', textContent: last ? 'Finalizar' : 'Siguiente' });
      next.id = 'qm-tour-next';
      next.addEventListener('click', () => { if (last) finish(); else { index += 1; show(); } });
      actions.append(next);
      card.append(close, title, text, dots, actions);
      if (rect && rect.width > 0) {
        const m = 8;
        Object.assign(spot.style, { display: 'block', left: `${rect.left - m}px`, top: `${rect.top - m}px`, width: `${rect.width + 2 * m}px`, height: `${rect.height + 2 * m}px` });
        const below = rect.bottom + m + 12;
        const top = below + 220 > window.innerHeight ? Math.max(8, rect.top - m - 12 - card.offsetHeight) : below;
        Object.assign(card.style, { left: `${Math.min(Math.max(8, rect.left), window.innerWidth - 328)}px`, top: `${top}px`, transform: '' });
        layer.classList.remove('is-unplaced');
      } else {
        // A target that is not on the page (a hidden menu entry): the card stays unplaced.
        spot.style.display = 'none';
        Object.assign(card.style, { left: '50%', top: '50%', transform: 'translate(-50%, -50%)' });
        layer.classList.add('is-unplaced');
      }
      next.focus();
    };
    show();
  }

  // ---- one thing at a time on arrival --------------------------------------------------
  // A blocking panel ([data-blocking], or a [data-blocking-slot] that has not had its first
  // answer yet) comes first; then the first-run tour; then the popovers that open by themselves
  // (data-autopopover; once each: Escape or a click outside closes them).
  let tourDue = false;
  const blocking = () => document.querySelector('[data-blocking], [data-blocking-slot]:not([data-loaded])');
  function nextInLine() {
    if (blocking()) return;
    if (tourDue) {
      tourDue = false;
      startTour();
      return;
    }
    if (document.getElementById('qm-tour') || document.getElementById('qm-tour-layer')) return;
    document.querySelectorAll('[data-autopopover]').forEach((el) => {
      el.removeAttribute('data-autopopover');
      if (!el.matches(':popover-open')) el.showPopover?.();
    });
  }
  document.addEventListener('htmx:afterRequest', (event) => {
    const el = event.detail.elt;
    if (el instanceof Element && el.matches('[data-blocking-slot]')) el.dataset.loaded = '1';
  });
  document.addEventListener('htmx:afterSettle', nextInLine);

  // ---- form errors ---------------------------------------------------------------------
  // A form with data-error-box: its refusal message goes away as soon as the user corrects.
  document.addEventListener('input', (event) => {
    const form = event.target instanceof Element ? event.target.closest('form[data-error-box]') : null;
    if (form) document.querySelector(form.dataset.errorBox)?.replaceChildren();
  });

  // ---- running totals ------------------------------------------------------------------
  // Inputs with data-sum-into="#total" add up into that element ("S/ 12.50").
  document.addEventListener('input', (event) => {
    const target = event.target instanceof HTMLInputElement ? event.target.dataset.sumInto : null;
    if (!target) return;
    const total = [...document.querySelectorAll(`input[data-sum-into="${CSS.escape(target)}"]`)]
      .reduce((sum, input) => sum + Math.max(0, Math.round((Number(input.value) || 0) * 100)), 0);
    const out = document.querySelector(target);
    if (out) out.textContent = `${out.dataset.currency || ''} ${(total / 100).toFixed(2)}`.trim();
  });

  // ---- realtime channel ----------------------------------------------------------------
  // The engine keeps the service's channel; here its events become window events for the
  // screens. The browser reads them as an event stream, the desktop host calls __qmRealtime.
  function deliverRealtime(name, detail) {
    window.dispatchEvent(new CustomEvent(name, { detail }));
    if (name === 'qm-chat-realtime') showNotice({ kind: 'plain', message: 'Nuevo mensaje interno', icon: '💬', id: 'chat-realtime' });
  }
  window.__qmRealtime = deliverRealtime;
  // Screens send chat signals through the engine, which owns the connection.
  window.qmRealtimeSend = (message) => fetch('/shell/tiempo-real', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-CSRF-Token': csrfToken() },
    body: JSON.stringify(message),
  }).then((r) => r.ok).catch(() => false);

  let events = null;
  function openRealtime() {
    if (isDesktop() || events || !window.EventSource || !document.getElementById('qm-app')?.dataset.realtime) return;
    events = new EventSource('/shell/eventos');
    for (const name of ['qm-whatsapp-realtime', 'qm-chat-realtime', 'qm-chat-typing']) {
      events.addEventListener(name, (e) => {
        let detail;
        try { detail = JSON.parse(e.data); } catch { return; }
        deliverRealtime(name, detail);
      });
    }
    window.addEventListener('pagehide', () => { events?.close(); events = null; }, { once: true });
  }
  document.addEventListener('htmx:afterSettle', openRealtime);

  // ---- service worker and push (browser only) -------------------------------------------
  const keyBytes = (text) => {
    const b64 = text.replace(/-/g, '+').replace(/_/g, '/');
    const raw = atob(b64 + '='.repeat((4 - (b64.length % 4)) % 4));
    return Uint8Array.from(raw, (c) => c.charCodeAt(0));
  };
  const b64url = (buffer) => btoa(String.fromCharCode(...new Uint8Array(buffer))).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  async function subscribePush(key) {
    try {
      const registration = await navigator.serviceWorker.ready;
      if ((await Notification.requestPermission()) !== 'granted') return;
      const subscription = (await registration.pushManager.getSubscription()) ||
        (await registration.pushManager.subscribe({ userVisibleOnly: true, applicationServerKey: keyBytes(key) }));
      await fetch('/backend/seller/rest/whatsapp/push/subscribe', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-CSRF-Token': csrfToken() },
        body: JSON.stringify({
          endpoint: subscription.endpoint,
          p256dh: b64url(subscription.getKey('p256dh')),
          auth: b64url(subscription.getKey('auth')),
        }),
      });
    } catch (e) {
      console.warn('push subscribe falló:', e);
    }
  }
  function startServiceWorker() {
    if (isDesktop() || !('serviceWorker' in navigator)) return;
    navigator.serviceWorker.register('/sw.js', { scope: '/' }).catch((e) => console.warn('SW registro fallido:', e));
    const key = document.getElementById('qm-app')?.dataset.pushKey;
    if (key && 'PushManager' in window && 'Notification' in window) subscribePush(key);
  }

  // ---- start-up ----------------------------------------------------------------------
  function start() {
    document.documentElement.classList.toggle('is-desktop', isDesktop());
    if (document.getElementById('qm-tour')) {
      setTimeout(() => {
        tourDue = true;
        nextInLine();
      }, 1500);
    }
    nextInLine();
    openRealtime();
    if (document.readyState === 'complete') startServiceWorker();
    else window.addEventListener('load', startServiceWorker, { once: true });
    try {
      JSON.parse(stack()?.dataset.initial || '[]').forEach(showNotice);
    } catch { /* nothing to show */ }
    if (isDesktop() && !window.__qmSplashClosed) {
      window.__qmSplashClosed = true;
      // The host shows the main window only when the page asks, so nothing half-drawn is seen.
      setTimeout(() => bridge().invoke('close_splashscreen', {}).catch((e) => console.error(e)), 800);
    }
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();

// ---- form hooks: file uploads, counters, capitals, row filters ---------------------------
// Generic, driven by data- attributes (the company screens use them first).
(() => {
  'use strict';

  // <input type="file" data-upload="/url" data-upload-type="logo" [data-upload-preview="#img"]>:
  // the chosen file is read here and posted as base64 (file_data, file_name, file_type,
  // upload_type) with the values of the form the input sits in; an image preview shows at once.
  // The answer decides what is swapped (HX-Retarget); nothing otherwise.
  document.addEventListener('change', (event) => {
    const input = event.target;
    if (!(input instanceof HTMLInputElement) || input.type !== 'file' || !input.dataset.upload) return;
    const file = input.files && input.files[0];
    if (!file) return;
    const reader = new FileReader();
    reader.addEventListener('load', () => {
      const url = String(reader.result || '');
      const preview = input.dataset.uploadPreview ? document.querySelector(input.dataset.uploadPreview) : null;
      if (preview instanceof HTMLImageElement && file.type.startsWith('image/')) {
        preview.src = url;
        preview.hidden = false;
      }
      window.htmx?.ajax('POST', input.dataset.upload, {
        source: input,
        target: input.dataset.uploadTarget || input,
        swap: 'none',
        values: {
          file_data: url.slice(url.indexOf(',') + 1),
          file_name: file.name,
          file_type: file.type || 'application/octet-stream',
          upload_type: input.dataset.uploadType || '',
        },
      });
      input.value = '';
    });
    reader.readAsDataURL(file);
  });

  // <textarea maxlength="500" data-count="#counter">: the counter reads "used/max" as typed.
  document.addEventListener('input', (event) => {
    const el = event.target;
    if (!(el instanceof HTMLTextAreaElement || el instanceof HTMLInputElement) || !el.dataset.count) return;
    const counter = document.querySelector(el.dataset.count);
    if (counter) counter.textContent = `${[...el.value].length}/${el.maxLength > 0 ? el.maxLength : ''}`;
  });

  // data-uppercase: what is typed stays in capitals (series codes).
  document.addEventListener('input', (event) => {
    const el = event.target;
    if (!(el instanceof HTMLInputElement) || !('uppercase' in el.dataset)) return;
    const upper = el.value.toUpperCase();
    if (upper === el.value) return;
    const { selectionStart: start, selectionEnd: end } = el;
    el.value = upper;
    if (start !== null && end !== null) el.setSelectionRange(start, end);
  });

  // <input data-filter-rows="#list">: rows of the list ([data-filter-text]) that do not hold
  // the typed text, ignoring case and accents, are hidden.
  const fold = (text) => text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
  document.addEventListener('input', (event) => {
    const el = event.target;
    if (!(el instanceof HTMLInputElement) || !el.dataset.filterRows) return;
    const needle = fold(el.value.trim());
    document.querySelector(el.dataset.filterRows)?.querySelectorAll('[data-filter-text]').forEach((row) => {
      row.hidden = needle !== '' && !fold(row.dataset.filterText || '').includes(needle);
    });
  });

  // data-no-enter (and row filters): Enter in the field does not submit its form.
  document.addEventListener('keydown', (event) => {
    const el = event.target;
    if (event.key !== 'Enter' || !(el instanceof HTMLInputElement)) return;
    if ('noEnter' in el.dataset || el.dataset.filterRows) event.preventDefault();
  });
})();

// ---- downloads and print windows ---------------------------------------------------------
// Generic, driven by data- attributes and answer events (the catalog's movements viewer and
// label printing use them first).
(() => {
  'use strict';

  const notify = (notice) => window.qmNotice?.(notice);
  const windowId = () => {
    try { return sessionStorage.getItem('qm-window') || ''; } catch { return ''; }
  };
  const csrf = () => document.querySelector('meta[name="csrf-token"]')?.content ?? '';
  // The notices an answer carries in its HX-Trigger, as htmx would show them.
  const noticesOf = (res) => {
    try {
      const list = JSON.parse(res.headers.get('HX-Trigger') || '{}')['qm:notice'];
      return Array.isArray(list) ? list : [];
    } catch { return []; }
  };

  // <button data-download="/url" [data-download-form="#form"] [data-download-error="text"]>: the
  // file is fetched here with the form's values (so the answer's notices show) and saved under
  // the name its Content-Disposition gives; an answer without a file only tells its notices. A
  // fetch that fails tells data-download-error, else the connection text.
  document.addEventListener('click', (event) => {
    const el = event.target instanceof Element ? event.target.closest('[data-download]') : null;
    if (!el) return;
    event.preventDefault();
    if (el.classList.contains('is-busy')) return;
    const form = el.dataset.downloadForm ? document.querySelector(el.dataset.downloadForm) : el.closest('form');
    const query = form instanceof HTMLFormElement ? new URLSearchParams(new FormData(form)).toString() : '';
    const base = el.dataset.download;
    const url = query ? base + (base.includes('?') ? '&' : '?') + query : base;
    el.classList.add('is-busy');
    fetch(url, { credentials: 'same-origin', headers: { 'HX-Request': 'true', 'X-CSRF-Token': csrf(), 'X-QM-Window': windowId() } })
      .then(async (res) => {
        const redirect = res.headers.get('HX-Redirect');
        if (redirect) { window.location.href = redirect; return; }
        const name = /filename="([^"]+)"/.exec(res.headers.get('Content-Disposition') || '')?.[1];
        if (res.ok && name) {
          const href = URL.createObjectURL(await res.blob());
          const link = Object.assign(document.createElement('a'), { href, download: name });
          document.body.append(link);
          link.click();
          link.remove();
          setTimeout(() => URL.revokeObjectURL(href), 1000);  // the temporary address goes once used
        } else if (!res.ok && !res.headers.get('HX-Trigger')) {
          notify({ kind: 'error', message: 'Error desconocido en el servidor', id: 'api-error', duration: 6000 });
        }
        noticesOf(res).forEach(notify);
      })
      .catch(() => notify({ kind: 'error', message: el.dataset.downloadError || 'No se pudo conectar. Revisa tu conexión e inténtalo de nuevo.', id: 'net-error', duration: 6000 }))
      .finally(() => el.classList.remove('is-busy'));
  });

  // An answer may ask for a window of its own (print views), in its HX-Trigger:
  // {"qm:open-window": {"url": "/...", "features": "width=960,height=700", "blocked": "..."}}.
  // A window the browser refuses is told with the `blocked` text.
  document.addEventListener('qm:open-window', (event) => {
    const { url, features, blocked } = event.detail || {};
    if (typeof url !== 'string' || !/^\/(?!\/)/.test(url)) return;  // our own pages only
    const opened = window.open(url, '_blank', features || '');
    if (!opened && blocked) notify({ kind: 'error', message: blocked });
  });

  // <body data-print-on-load="350" [data-close-after-print]>: a print view prints itself that
  // many ms after loading and, when asked, closes itself once printed.
  window.addEventListener('load', () => {
    const body = document.body;
    if (!body || body.dataset.printOnLoad === undefined) return;
    if ('closeAfterPrint' in body.dataset) window.addEventListener('afterprint', () => window.close(), { once: true });
    setTimeout(() => window.print(), Number(body.dataset.printOnLoad) || 0);
  });
})();

// ---- running totals after a swap -------------------------------------------------------------
// An input with data-sum-into that arrives in a swap (a counted cash total, a typed amount
// brought back) updates its total at once, as typing into it would.
(() => {
  'use strict';
  const refresh = (target) => {
    const out = document.querySelector(target);
    if (!out) return;
    const total = [...document.querySelectorAll(`input[data-sum-into="${CSS.escape(target)}"]`)]
      .reduce((sum, input) => sum + Math.max(0, Math.round((Number(input.value) || 0) * 100)), 0);
    out.textContent = `${out.dataset.currency || ''} ${(total / 100).toFixed(2)}`.trim();
  };
  document.addEventListener('htmx:load', (event) => {
    const root = event.detail?.elt;
    if (!(root instanceof Element)) return;
    const inputs = [...(root.matches('input[data-sum-into]') ? [root] : []), ...root.querySelectorAll('input[data-sum-into]')];
    new Set(inputs.map((input) => input.dataset.sumInto)).forEach(refresh);
  });
})();

// ---- a question for the assistant (the catalog's stock audit first) ------------------------
// data-ask-ai="text" on a button (when clicked) and data-ask-ai-now="text" on an element (once,
// when it arrives) hand the text to the assistant as the window event "ask-brevik-ai"
// ({prompt, silent: false}); with no assistant panel on the page nothing answers it.
(() => {
  'use strict';
  const ask = (prompt) => window.dispatchEvent(new CustomEvent('ask-brevik-ai', { detail: { prompt, silent: false } }));
  document.addEventListener('click', (event) => {
    const el = event.target instanceof Element ? event.target.closest('[data-ask-ai]') : null;
    if (el) ask(el.dataset.askAi || '');
  });
  document.addEventListener('htmx:afterSettle', () => {
    document.querySelectorAll('[data-ask-ai-now]').forEach((el) => {
      const prompt = el.dataset.askAiNow || '';
      el.removeAttribute('data-ask-ai-now');
      ask(prompt);
    });
  });
})();

// ---- scanner fields (point of sale) -------------------------------------------------------
// data-keep-focus: the field takes the focus back 50 ms after a click outside any input,
// select or text area (and while no dialog is open), and when the last dialog closes leaving the
// focus nowhere, so a barcode scanner always types into it.
// data-shortcut="F2" on a button: that key presses it from anywhere on the screen while it is
// enabled and nothing covers the screen (a dialog, a blocking panel).
// data-clear-on="event": the field empties itself when the answer raises that page event, and
// tells its own listeners as if typed.
(() => {
  'use strict';
  // A dialog or a blocking panel has the keyboard.
  const covered = () => Boolean(document.querySelector('dialog[open], [data-blocking]'));
  const refocus = (onlyIfLost) => setTimeout(() => {
    if (covered()) return;
    const now = document.activeElement;
    if (onlyIfLost && now && now !== document.body) return;
    const field = document.querySelector('[data-keep-focus]');
    if (field && document.activeElement !== field) field.focus();
  }, 50);
  document.addEventListener('click', (event) => {
    const t = event.target instanceof Element ? event.target : null;
    if (t && t.closest('input, select, textarea, dialog')) return;
    refocus(false);
  });
  // "close" does not bubble: heard on its way down.
  document.addEventListener('close', (event) => { if (event.target instanceof HTMLDialogElement) refocus(true); }, true);
  document.addEventListener('keydown', (event) => {
    if (!/^F\d+$/.test(event.key) || covered()) return;
    const button = document.querySelector(`button[data-shortcut="${event.key}"]`);
    if (!(button instanceof HTMLButtonElement) || button.disabled) return;
    event.preventDefault();
    button.click();
  });
  const heard = new Set();
  const listen = () => {
    document.querySelectorAll('[data-clear-on]').forEach((el) => {
      const name = el.dataset.clearOn;
      if (!name || heard.has(name)) return;
      heard.add(name);
      document.addEventListener(name, () => {
        document.querySelectorAll('[data-clear-on]').forEach((field) => {
          if (field.dataset.clearOn !== name || field.value === '') return;
          field.value = '';
          field.dispatchEvent(new Event('input', { bubbles: true }));
        });
      });
    });
  };
  document.addEventListener('htmx:load', listen);
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', listen);
  else listen();
})();

// ---- search fields that wait (the sale's customer box) --------------------------------------
// <input data-search-delay data-search-list="#list">: after typing, the field waits 300 ms, or
// 650 ms when its digits make a full DNI (8) or RUC (11), then raises "qm:search" on itself for
// its hx-trigger; a newer keystroke restarts the wait (hx-sync drops answers already on the way).
// Keys: Arrow Down/Up move through the list's [data-choice] rows; Enter picks the highlighted
// row, else the [data-exact] one, else the first (while a wait is pending it searches at once);
// Escape closes the list.
(() => {
  'use strict';
  const timers = new WeakMap();
  const waitFor = (text) => {
    const digits = text.replace(/\D/g, '').length;
    return digits === 8 || digits === 11 ? 650 : 300;
  };
  const search = (input) => {
    clearTimeout(timers.get(input));
    timers.delete(input);
    input.dispatchEvent(new CustomEvent('qm:search', { bubbles: true }));
  };
  const isSearchField = (el) => el instanceof HTMLInputElement && 'searchDelay' in el.dataset;
  const listOf = (input) => (input.dataset.searchList ? document.querySelector(input.dataset.searchList) : null);

  document.addEventListener('input', (event) => {
    const input = event.target;
    if (!isSearchField(input)) return;
    clearTimeout(timers.get(input));
    timers.set(input, setTimeout(() => search(input), waitFor(input.value)));
  });

  document.addEventListener('keydown', (event) => {
    const input = event.target;
    if (!isSearchField(input) || !['ArrowDown', 'ArrowUp', 'Enter', 'Escape'].includes(event.key)) return;
    const list = listOf(input);
    const rows = list ? [...list.querySelectorAll('[data-choice]')] : [];
    if (event.key === 'Escape') {
      clearTimeout(timers.get(input));
      timers.delete(input);
      if (list && list.childElementCount > 0) {
        event.preventDefault();
        list.replaceChildren();
      }
      return;
    }
    event.preventDefault();
    const current = rows.findIndex((row) => row.classList.contains('is-active'));
    if (event.key === 'Enter') {
      if (timers.has(input) || rows.length === 0) {
        search(input);
        return;
      }
      (rows[current] || list.querySelector('[data-exact]') || rows[0]).click();
      return;
    }
    if (rows.length === 0) return;
    const step = event.key === 'ArrowDown' ? 1 : -1;
    const next = current < 0 ? (step > 0 ? 0 : rows.length - 1) : (current + step + rows.length) % rows.length;
    rows.forEach((row, i) => {
      row.classList.toggle('is-active', i === next);
      row.setAttribute('aria-selected', i === next ? 'true' : 'false');
    });
    rows[next].scrollIntoView({ block: 'nearest' });
  });
})();

// ---- the sale screen's small behaviours ----------------------------------------------------
// data-autohide="ms": the element goes away by itself. "qm:pos-search" (raised by the
// engine with the text): the product search types it. data-list-keys="#list" on the product
// search: Arrow keys move through the list's [data-list-item] rows, Enter picks the highlighted
// one (else the form searches the exact code), Escape closes the list. data-save-on-enter: Enter
// saves the field, Escape puts back what it had. data-swipe-remove="url": dragging the row more
// than 120 px to the left posts data-swipe-vals there.
(() => {
  'use strict';
  const arrived = (root) => {
    root.querySelectorAll?.('[data-autohide]').forEach((el) => {
      setTimeout(() => el.remove(), Number(el.dataset.autohide) || 10000);
    });
  };
  document.addEventListener('htmx:load', (event) => arrived(event.target.parentElement || document));
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', () => arrived(document));
  else arrived(document);

  // A product's quantity in the cart changed: its card shows it without reloading the cards.
  document.addEventListener('qm:pos-card', (event) => {
    const card = document.getElementById(event.detail?.card ?? '');
    if (!card) return;
    const qty = event.detail?.qty ?? '';
    let badge = card.querySelector('.pos-card-count');
    if (qty && !badge) {
      badge = document.createElement('span');
      badge.className = 'badge pos-card-count';
      badge.dataset.testid = 'pos-card-count';
      card.prepend(badge);
    }
    if (badge) {
      if (qty) badge.textContent = qty;
      else badge.remove();
    }
    const action = card.querySelector('.pos-card-action');
    if (action && !card.classList.contains('is-out')) action.textContent = qty ? '✓ CARGADO' : '+ AÑADIR';
  });

  // Prints the frame's document; the keyboard comes back to where it was (the dialog's Escape).
  const printIn = (frame) => {
    const before = document.activeElement;
    frame.contentWindow.focus();
    frame.contentWindow.print();
    if (before instanceof HTMLElement && before.isConnected) before.focus();
  };

  // data-print-frame="#frame": prints the PDF shown in that frame (its own window when the
  // frame cannot be reached). data-print-missing is told when there is no frame to print,
  // data-print-error followed by the reason when neither way prints.
  document.addEventListener('click', (event) => {
    const button = event.target instanceof Element ? event.target.closest('[data-print-frame]') : null;
    if (!button) return;
    const frame = document.querySelector(button.dataset.printFrame);
    const tell = (message) => { if (message) window.qmNotice?.({ kind: 'error', message }); };
    if (!frame?.src) {
      tell(button.dataset.printMissing);
      return;
    }
    try {
      printIn(frame);
    } catch (printing) {
      if (window.open(frame.src, '_blank')) return;
      if (button.dataset.printError) tell(button.dataset.printError + (printing?.message || 'ventana bloqueada'));
    }
  });

  document.addEventListener('qm:pos-search', (event) => {
    const field = document.getElementById('pos-search');
    const text = event.detail?.value ?? '';
    if (!field || typeof text !== 'string') return;
    field.value = text;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  });

  document.addEventListener('keydown', (event) => {
    const el = event.target;
    if (!(el instanceof HTMLElement)) return;
    if (el.dataset.listKeys && ['ArrowDown', 'ArrowUp', 'Enter', 'Escape'].includes(event.key)) {
      const list = document.querySelector(el.dataset.listKeys);
      const rows = list ? [...list.querySelectorAll('[data-list-item]')] : [];
      const current = rows.findIndex((row) => row.classList.contains('is-active'));
      if (event.key === 'Escape') {
        list?.replaceChildren();
        return;
      }
      if (event.key === 'Enter') {
        if (current >= 0) {
          event.preventDefault();
          rows[current].click();
        }
        return;
      }
      event.preventDefault();
      if (rows.length === 0) return;
      const step = event.key === 'ArrowDown' ? 1 : -1;
      const next = current < 0 ? (step > 0 ? 0 : rows.length - 1) : (current + step + rows.length) % rows.length;
      rows.forEach((row, i) => {
        row.classList.toggle('is-active', i === next);
        row.setAttribute('aria-selected', i === next ? 'true' : 'false');
      });
      rows[next].scrollIntoView({ block: 'nearest' });
      return;
    }
    if ('saveOnEnter' in el.dataset && el instanceof HTMLInputElement) {
      if (event.key === 'Enter') {
        event.preventDefault();
        el.blur();
      } else if (event.key === 'Escape') {
        event.preventDefault();
        el.value = el.defaultValue;
        el.blur();
      }
    }
  });

  let drag = null;
  document.addEventListener('pointerdown', (event) => {
    const t = event.target instanceof Element ? event.target : null;
    const row = t?.closest('[data-swipe-remove]');
    if (!row || t.closest('input, button, select, textarea')) return;
    drag = { row, x: event.clientX };
  });
  document.addEventListener('pointermove', (event) => {
    if (!drag) return;
    const dx = Math.min(0, event.clientX - drag.x);
    drag.row.style.transform = `translateX(${dx}px)`;
    drag.row.classList.toggle('is-leaving', dx < -120);
  });
  document.addEventListener('pointerup', (event) => {
    if (!drag) return;
    const { row, x } = drag;
    drag = null;
    row.style.transform = '';
    if (event.clientX - x >= -120) {
      row.classList.remove('is-leaving');
      return;
    }
    let values = {};
    try { values = JSON.parse(row.dataset.swipeVals || '{}'); } catch { values = {}; }
    window.htmx?.ajax('POST', row.dataset.swipeRemove, { target: '#pos-side', values });
  });
  // Printing. The engine decides the route; the page runs the two that live on this computer:
  // the local print agent and the browser's print dialog.
  const agentFetch = (base, path, init = {}) => fetch(`${base}${path}`, {
    ...init,
    headers: { 'Content-Type': 'application/json', 'X-Quillmar-Token': init.token ?? '' },
  });
  const bytesToBase64 = (buffer) => {
    const bytes = new Uint8Array(buffer);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };
  // The PDF in a frame far outside the view; its print dialog opens once it loaded (or after 3 s)
  // plus the delay. The frame goes away a minute later.
  const browserPrint = (url, delay) => {
    const frame = document.createElement('iframe');
    frame.className = 'qm-print-frame';
    frame.setAttribute('aria-hidden', 'true');
    let started = false;
    const start = () => {
      if (started) return;
      started = true;
      setTimeout(() => {
        try {
          if (!frame.contentWindow) throw new Error('sin ventana');
          printIn(frame);
        } catch {
          window.open(url, '_blank');
        }
        setTimeout(() => frame.remove(), 60000);
      }, delay ?? 800);
    };
    frame.addEventListener('load', start, { once: true });
    setTimeout(start, 3000);
    frame.src = url;
    document.body.append(frame);
  };
  const reportTo = (detail, values) => {
    if (!detail.report) return;
    // From inside the screen's form (when it has one), so the engine sees what is being edited.
    const source = detail.target ? document.querySelector(detail.target) : null;
    window.htmx?.ajax('POST', detail.report, {
      source: source ?? undefined, target: detail.target || 'body', swap: detail.target ? 'innerHTML' : 'none', values,
    });
  };
  const transportText = (error) => (error instanceof TypeError ? 'Agente local no disponible' : String(error?.message ?? error));
  document.addEventListener('qm:print', async (event) => {
    const d = event.detail ?? {};
    if (typeof d.url !== 'string' || !d.url.startsWith('/')) return;
    if (d.warning) window.qmNotice?.({ kind: 'error', message: `${d.failurePrefix ?? ''}${d.warning}`, duration: 6000 });
    if (d.route !== 'agent') {
      browserPrint(d.url, d.delay);
      return;
    }
    try {
      const pdf = await fetch(d.url, { credentials: 'same-origin' });
      if (!pdf.ok) throw new Error('Documento no disponible');
      const answer = await agentFetch(d.agentUrl, '/print', {
        method: 'POST',
        token: d.token,
        body: JSON.stringify({ pdfBase64: bytesToBase64(await pdf.arrayBuffer()), printerName: d.printer ?? null }),
      });
      if (!answer.ok) {
        const body = await answer.json().catch(() => ({}));
        throw new Error(body?.error || 'El agente no pudo imprimir');
      }
      window.qmNotice?.({ kind: 'success', message: d.success });
      reportTo(d, { ok: '1' });
    } catch (error) {
      const reason = transportText(error);
      window.qmNotice?.({ kind: 'error', message: `${d.failurePrefix ?? ''}${reason}`, duration: 6000 });
      reportTo(d, { ok: '0', error: reason });
      if (d.fallback) browserPrint(d.url, d.delay);
    }
  });
  // Asks the local print agent ("health" or "printers") and tells the engine what it answered.
  document.addEventListener('qm:agent', async (event) => {
    const d = event.detail ?? {};
    if (d.op !== 'health' && d.op !== 'printers') return;
    let values;
    try {
      const answer = await agentFetch(d.agentUrl, `/${d.op}`, { token: d.token });
      const body = await answer.json().catch(() => null);
      values = answer.ok ? { ok: '1', printers: JSON.stringify(Array.isArray(body) ? body : []) }
        : { ok: '0', error: body?.error ?? '' };
    } catch (error) {
      values = { ok: '0', error: transportText(error) };
    }
    reportTo(d, { ...(d.values ?? {}), ...values });
  });
  // The agent's address loses a trailing slash while it is typed.
  document.addEventListener('input', (event) => {
    const el = event.target;
    if (el instanceof HTMLInputElement && 'trimSlash' in el.dataset && el.value.endsWith('/')) el.value = el.value.replace(/\/+$/, '');
  });
})();

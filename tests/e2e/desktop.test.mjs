// The desktop window under Xvfb: the splash shows first, the page's close_splashscreen
// closes it and shows the main window, and the bridge answers every command.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { quillmar, resultsDir, root } from './support.mjs';

const hasXvfb = spawnSync('sh', ['-c', 'command -v Xvfb']).status === 0;

async function withDisplay(fn) {
  let n = 140;
  while (existsSync(`/tmp/.X11-unix/X${n}`)) n += 1;
  const xvfb = spawn('Xvfb', [`:${n}`, '-screen', '0', '1400x900x24'], { stdio: 'ignore' });
  try {
    for (let i = 0; i < 50 && !existsSync(`/tmp/.X11-unix/X${n}`); i += 1) await new Promise((r) => setTimeout(r, 100));
    return await fn(`:${n}`);
  } finally {
    xvfb.kill();
  }
}

function run(args, env) {
  return new Promise((resolve) => {
    const child = spawn(quillmar, args, { env: { ...process.env, ...env } });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    const timer = setTimeout(() => child.kill('SIGKILL'), 60000);
    child.on('exit', (code) => { clearTimeout(timer); resolve({ code, stdout, stderr }); });
  });
}

test('desktop window: splash, main window and every bridge command', { skip: !hasXvfb && 'Xvfb no está instalado' }, async () => {
  const home = mkdtempSync(join(tmpdir(), 'qm-desktop-'));
  const tmp = mkdtempSync(join(tmpdir(), 'qm-desktop-tmp-'));
  try {
    const result = await withDisplay((display) => run(
      ['--selftest', join(root, 'host', 'tests', 'bridge_selftest.js'), '--screenshot', join(resultsDir, 'desktop-main.png')],
      { DISPLAY: display, XDG_DATA_HOME: home, TMPDIR: tmp, CUPS_SERVER: '/nonexistent/cups.sock', QM_WEATHER_OFF: '1' }));
    const line = result.stdout.split('\n').find((l) => l.startsWith('SELFTEST-RESULT '));
    assert.ok(line, 'sin resultado: ' + result.stdout + result.stderr);
    const r = JSON.parse(line.slice('SELFTEST-RESULT '.length));

    // Order of the windows: the splash closes, then the main window shows.
    const closed = result.stderr.indexOf('ventana de bienvenida cerrada');
    const shown = result.stderr.indexOf('ventana principal visible');
    assert.ok(closed >= 0 && shown > closed, result.stderr);

    assert.equal(r.bridge, true);
    assert.match(r.title, /Quillmar/);
    assert.equal(r.hasRoot, true);
    assert.equal(r.htmx, 'object');
    assert.match(r.printers.error ?? '', /^No se pudo consultar las impresoras: /);  // no print service here
    assert.match(r.badBase64.error, /^PDF inválido: /);
    assert.equal(r.notPdf.error, 'El documento recibido no es un PDF');
    assert.equal(r.unknown.error, 'Comando desconocido: no_existe');
    assert.equal(r.sqlLoad.ok, 'sqlite:selftest.db');
    assert.deepEqual(r.sqlInsert.ok, [1, 1]);
    assert.deepEqual(r.sqlSelect.ok, [{ a: 7, b: 'ñandú' }]);
    assert.match(r.sqlBad.error, /syntax error/);
    assert.equal(r.sqlClose.ok, true);
    assert.equal(r.shellRefused.error, 'Dirección no permitida: file:///etc/passwd');
    assert.equal(r.popup.opened, true);
    assert.match(r.popup.title ?? '', /Quillmar|Privacidad/, JSON.stringify(r.popup));
    assert.equal(r.popup.closed, true);
    // The database lives in the per-user folder named after the application.
    assert.ok(existsSync(join(home, 'com.brevik.quillmar', 'selftest.db')));
    // Refused prints leave no temporary ticket behind.
    assert.deepEqual(readdirSync(tmp).filter((f) => f.startsWith('quillmar-ticket-')), []);
    assert.ok(existsSync(join(resultsDir, 'desktop-main.png')));
  } finally {
    rmSync(home, { recursive: true, force: true });
    rmSync(tmp, { recursive: true, force: true });
  }
});

test('without a display the desktop program says so and stops', async () => {
  const r = await run([], { DISPLAY: '', WAYLAND_DISPLAY: '' });
  assert.notEqual(r.code, 0);
  assert.match(r.stderr, /No hay pantalla disponible/);
});

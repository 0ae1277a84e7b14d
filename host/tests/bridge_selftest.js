// Runs inside the main window (as an async function body) once it is shown: asks the
// bridge each command and reports what came back.
const b = window.__QUILLMAR__;
const out = { bridge: Boolean(b), title: document.title, hasRoot: Boolean(document.getElementById('root')) };
const tryCall = async (cmd, args) => {
  try { return { ok: await b.invoke(cmd, args) }; } catch (e) { return { error: String(e) }; }
};
out.printers = await tryCall('list_printers', {});
out.badBase64 = await tryCall('print_pdf_base64', { pdfBase64: '***' });
out.notPdf = await tryCall('print_pdf_base64', { pdfBase64: btoa('\x89PNG\r\n') });
out.unknown = await tryCall('no_existe', {});
out.sqlLoad = await tryCall('plugin:sql|load', { db: 'sqlite:selftest.db' });
out.sqlExec = await tryCall('plugin:sql|execute', { db: 'sqlite:selftest.db', query: 'CREATE TABLE IF NOT EXISTS t(a INTEGER, b TEXT)', values: [] });
out.sqlInsert = await tryCall('plugin:sql|execute', { db: 'sqlite:selftest.db', query: 'INSERT INTO t(a, b) VALUES ($1, $2)', values: [7, 'ñandú'] });
out.sqlSelect = await tryCall('plugin:sql|select', { db: 'sqlite:selftest.db', query: 'SELECT a, b FROM t WHERE a = $1', values: [7] });
out.sqlBad = await tryCall('plugin:sql|select', { db: 'sqlite:selftest.db', query: 'SELEC nada', values: [] });
out.sqlClose = await tryCall('plugin:sql|close', { db: 'sqlite:selftest.db' });
out.shellRefused = await tryCall('plugin:shell|open', { path: 'file:///etc/passwd' });
out.htmx = typeof window.htmx;
// A window our page opens (a printable report, a PDF) is a window of its own, closable by itself.
const popup = window.open('/privacidad', 'qm-selftest', 'width=640,height=480');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
for (let i = 0; i < 50 && !(popup && popup.document && popup.document.readyState === 'complete' && popup.document.title); i++) await sleep(100);
out.popup = { opened: Boolean(popup), title: popup?.document?.title ?? null };
popup?.close();
await sleep(300);
out.popup.closed = popup ? popup.closed : null;
return out;

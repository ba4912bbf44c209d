// The bridge seen from the main window's page: exact refusals of the dispatcher and the
// grants, events reaching listeners, and events queued before an answer arriving before it.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { Session, scaled, sleep } from './harness.mjs';

let session;
before(async () => {
  session = await Session.start();
});
after(async () => {
  await session?.close();
});

const everyKind = {
  text: 'a',
  flag: true,
  number: 2,
  count: 3,
  texts: ['x'],
  flags: [false],
  values: [1, 'y'],
  bytes: [0, 255],
  textMap: { k: 'v' },
  value: null,
};

test('the page knows its window', async () => {
  const label = await session.execute('return window.__VXL__.label;');
  assert.deepEqual(label, { ok: 'main' });
});

test('a bound call answers its values', async () => {
  const answer = await session.invoke('test_bind_arguments', everyKind);
  assert.equal(answer.err, undefined);
  assert.equal(answer.ok.text, 'a');
  assert.deepEqual(answer.ok.bytes, [0, 255]);
  assert.equal(answer.ok.optionalText, null);
  assert.equal(answer.ok.value, null);
});

test('a missing argument is refused with the exact text', async () => {
  const { text, ...rest } = everyKind;
  const answer = await session.invoke('test_bind_arguments', rest);
  assert.equal(
    answer.err,
    'invalid args `text` for command `test_bind_arguments`: command test_bind_arguments missing required key text',
  );
});

test('a wrong type names its key', async () => {
  const answer = await session.invoke('test_bind_arguments_async', { ...everyKind, flag: 'true' });
  assert.match(answer.err, /^invalid args `flag` for command `test_bind_arguments_async`: /);
  const bytes = await session.invoke('test_bind_arguments', { ...everyKind, bytes: [256] });
  assert.match(bytes.err, /^invalid args `bytes` for command `test_bind_arguments`: /);
});

test('unknown and wrongly cased names are not found', async () => {
  for (const name of ['Test_Bind_Arguments', 'no_such_command', 'x']) {
    const answer = await session.invoke(name, {});
    assert.equal(answer.err, `Command ${name} not found`);
  }
});

test('component operations outside the grant are refused by the ACL', async () => {
  for (const name of ['plugin:window|set_size', 'plugin:notification|notify', 'plugin:updater|check']) {
    const answer = await session.invoke(name, {});
    assert.equal(answer.err, `Command ${name} not allowed by ACL`);
  }
});

test('native events reach listeners before the answer queued after them', async () => {
  const order = await session.execute(`
    const seen = [];
    const stop = window.__VXL__.listen('test://bound', (payload) => seen.push('event ' + payload.index));
    const sync = window.__VXL__.invoke('test_bind_arguments', { ...args[0], events: 5 }).then(() => seen.push('answer'));
    await sync;
    const asyncSeen = [];
    const stop2 = window.__VXL__.listen('test://bound', (payload) => asyncSeen.push('event ' + payload.index));
    stop();
    await window.__VXL__.invoke('test_bind_arguments_async', { ...args[0], events: 3 }).then(() => asyncSeen.push('answer'));
    stop2();
    return { seen, asyncSeen };
  `, everyKind);
  assert.deepEqual(order.ok.seen, ['event 0', 'event 1', 'event 2', 'event 3', 'event 4', 'answer']);
  assert.deepEqual(order.ok.asyncSeen, ['event 0', 'event 1', 'event 2', 'answer']);
});

test('a drop reaches the page as the drag-drop event with its paths', async () => {
  const paths = ['/tmp/a|b.wav', '/tmp/é.mp3'];
  const got = await session.execute(`
    const arrived = new Promise((resolve) => {
      const stop = window.__VXL__.listen('window://drag-drop', (payload) => { stop(); resolve(payload.paths); });
    });
    await window.__VXL__.invoke('test_drop_paths', { label: 'main', paths: args[0] });
    return await arrived;
  `, paths);
  assert.deepEqual(got, { ok: paths });
});

test('another window gets its own grants', async () => {
  const opened = await session.invoke('test_open_window', { label: 'log', title: 'Log' });
  assert.deepEqual(opened, { ok: null });
  const main = await session.request('GET', `/session/${session.id}/window`);
  let handles = [];
  for (let i = 0; i < scaled(50) && handles.length < 2; i += 1) {
    handles = await session.request('GET', `/session/${session.id}/window/handles`);
    if (handles.length < 2) await new Promise((r) => setTimeout(r, 100));
  }
  const log = handles.find((h) => h !== main);
  assert.ok(log, 'the log window is reachable');
  await session.request('POST', `/session/${session.id}/window`, { handle: log });
  await session.waitForBridge();
  assert.deepEqual(await session.execute('return window.__VXL__.label;'), { ok: 'log' });
  const close = await session.invoke('plugin:window|close', {});
  assert.equal(close.err, 'Command plugin:window|close not allowed by ACL');
  const read = await session.invoke('plugin:fs|read_file', { path: '/etc/hostname' });
  assert.equal(read.err, 'Command plugin:fs|read_file not allowed by ACL');
  await session.request('POST', `/session/${session.id}/window`, { handle: main });
});

// The message handler cannot tell which frame posted, so no frame may hold a document of its
// own beside the page: neither a srcdoc frame (which would share the page's origin and could
// reach window.parent.__VXL__) nor a frame of the program's own address. A frame that stays
// empty has no bridge, and what is posted through its handler without the key is refused.
test('frames load no document and never reach the bridge', async () => {
  const seen = await session.value(`
    // The frame's own script reports what it could reach, if it ever runs.
    const script = '<p>frame-content</p><script>(async () => {' +
      'let parentBridge; try { parentBridge = typeof parent.__VXL__; } catch { parentBridge = "unreachable"; }' +
      'const handler = window.webkit?.messageHandlers?.vxl; let posted = "no handler";' +
      'if (handler) posted = await Promise.resolve(handler.postMessage("f-1\\\\n" + JSON.stringify({ key: "guess", cmd: "test_bind_arguments", args: {} })))' +
      '  .then((t) => (t === undefined ? "no answer" : "answered"), (e) => String(e));' +
      'parent.postMessage({ own: typeof window.__VXL__, parentBridge, posted }, "*");' +
      '})();</scr' + 'ipt>';
    const probe = async (setup) => {
      const reports = [];
      const listen = (event) => { if (event.data && 'parentBridge' in event.data) reports.push(event.data); };
      window.addEventListener('message', listen);
      const frame = document.createElement('iframe');
      setup(frame);
      document.body.append(frame);
      await new Promise((resolve) => setTimeout(resolve, 1500));
      window.removeEventListener('message', listen);
      const win = frame.contentWindow;
      // A sandboxed frame is of another origin: the page cannot look inside.
      const inside = (read, otherwise) => { try { return read(); } catch { return otherwise; } };
      const handler = inside(() => win.webkit?.messageHandlers?.vxl, undefined);
      let posted = 'no handler';
      if (handler) {
        const message = 'f-1\\n' + JSON.stringify({ key: 'guess', cmd: 'test_bind_arguments', args: {} });
        posted = await Promise.resolve(handler.postMessage(message)).then(
          (text) => (text === undefined ? 'no answer' : 'answered'),
          (e) => String(e),
        );
      }
      const result = {
        reports,
        bridge: inside(() => typeof win.__VXL__, 'unreadable'),
        empty: !inside(() => win.location.href + win.document.documentElement.outerHTML, '').includes('frame-content'),
        posted,
      };
      frame.remove();
      return result;
    };
    return {
      srcdoc: await probe((f) => { f.srcdoc = script; }),
      sandboxed: await probe((f) => { f.sandbox = 'allow-scripts'; f.srcdoc = script; }),
      program: await probe((f) => { f.src = 'vxl://localhost/index.html?frame-content'; }),
      foreign: await probe((f) => { f.src = 'data:text/html,' + encodeURIComponent(script); }),
    };
  `);
  // Answers go to the page's bridge only, by the id of one of its own calls: what a frame posts
  // through the handler is refused (without the key) and never answered to the frame.
  for (const [kind, frame] of Object.entries(seen)) {
    assert.deepEqual(frame.reports, [], `${kind}: the frame's script never ran`);
    assert.equal(frame.empty, true, `${kind}: the frame's document never loaded`);
    assert.notEqual(frame.bridge, 'object', `${kind}: no bridge in the frame`);
    assert.ok(['no handler', 'no answer'].includes(frame.posted), `${kind}: ${frame.posted}`);
  }
  // The page itself still reaches it.
  assert.deepEqual(await session.execute('return window.__VXL__.label;'), { ok: 'main' });
});

// Megabyte texts cross both ways (the call, its events and its answer), and characters that end
// a script's string literal or its element arrive as they were sent. Texts of this size used to
// end the program inside the web engine, at once or a while later.
test('large texts and script-breaking characters round-trip, and the program goes on', async () => {
  const tricky = 'a\u2028b\u2029c</script><!--"\\\'`${x}\u0000\ud83d\ude00é';
  const small = await session.invoke('test_bind_arguments', { ...everyKind, text: tricky, textMap: { [tricky]: tricky } });
  assert.equal(small.ok?.text, tricky, JSON.stringify(small));
  assert.deepEqual(small.ok.textMap, { [tricky]: tricky });

  const got = await session.value(`
    const big = 'x'.repeat(6 * 1024 * 1024) + args[1];
    const seen = [];
    const stop = window.__VXL__.listen('test://bound', (payload) => seen.push(payload.bound.text.length));
    const results = [];
    for (const command of ['test_bind_arguments', 'test_bind_arguments_async']) {
      const answer = await window.__VXL__.invoke(command, { ...args[0], text: big, events: 2 });
      results.push(answer.text === big);
    }
    stop();
    return { results, seen, length: big.length };
  `, everyKind, tricky);
  assert.deepEqual(got.results, [true, true]);
  assert.deepEqual(got.seen, [got.length, got.length, got.length, got.length]);

  // The web engine frees what those calls left behind a while later, from its main loop: the
  // program must still answer after that.
  for (let round = 0; round < 8; round += 1) {
    await sleep(5000);
    const answer = await session.invoke('test_bind_arguments', everyKind);
    assert.equal(answer.ok?.text, 'a', `round ${round}: ${JSON.stringify(answer)}`);
  }
});

test('a script in the page runs no program of its own and writes nowhere it was not given', async () => {
  const answers = await session.value(`
    const call = (args) => window.__VXL__.invoke('call_local_tool', { manualToolPath: '', workingDir: null, ...args })
      .then(() => 'ran', (error) => String(error?.message ?? error));
    return [
      await call({ tool: '/bin/sh', args: ['-c', 'touch /tmp/vxl-hostile'] }),
      await call({ tool: 'ffmpeg', args: ['-version'], manualToolPath: '/bin/sh' }),
      await call({ tool: 'pandoc', args: ['-o', '/root/vxl-hostile.html'] }),
    ];
  `);
  assert.deepEqual(answers, [
    '/bin/sh is not one of the tools Vextrel runs',
    'ffmpeg runs only from where Vextrel found it or from the program chosen for it in the settings',
    'pandoc may write only into the temporary folder or a folder you chose, not /root/vxl-hostile.html',
  ]);
});

test('a script put into the page does not run: the page carries its content-security policy', async () => {
  const seen = await session.value(`
    window.__vxlInjected = [];
    document.body.insertAdjacentHTML('beforeend', '<img src="data:," onerror="window.__vxlInjected.push(\\'handler\\')">');
    const inline = document.createElement('script');
    inline.textContent = "window.__vxlInjected.push('inline')";
    document.head.append(inline);
    const link = document.createElement('a');
    link.href = "javascript:window.__vxlInjected.push('address')";
    document.body.append(link);
    link.click();
    link.remove();
    let evaluated = 'refused';
    try { evaluated = eval('"evaluated"'); } catch { /* refused by the policy */ }
    await new Promise((resolve) => setTimeout(resolve, 500));
    document.querySelectorAll('img[onerror]').forEach((img) => img.remove());
    inline.remove();
    return { injected: window.__vxlInjected, evaluated, bridge: typeof window.__VXL__?.invoke };
  `);
  assert.deepEqual(seen, { injected: [], evaluated: 'refused', bridge: 'function' });
});

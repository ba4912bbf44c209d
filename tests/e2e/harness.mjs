// End-to-end harness: runs build/vextrel under its own Xvfb, private D-Bus session and
// WebKitWebDriver, with a fresh HOME and XDG folders, and talks W3C WebDriver over HTTP.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { afterEach } from 'node:test';
import { availableParallelism, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const program = process.env.VXL_PROGRAM;
if (!program) throw new Error('VXL_PROGRAM must name the program under test');
const supportDir = join(dirname(fileURLToPath(import.meta.url)), '..', 'support');

// One time scale for every wait and time limit of the suites. The limits in the suites are
// written for a quiet 8-core machine; the factor is at least 2 (a machine shared with other
// work), grows as the cores get fewer, and VXL_TEST_TIME_SCALE stretches it further. Under
// CTest the factor it also stretched the suites' own limits by comes as VXL_TEST_TIME_FACTOR
// (tests/e2e/CMakeLists.txt), so the two agree.
export const timeScale = (() => {
  const given = Number(process.env.VXL_TEST_TIME_FACTOR);
  if (given > 0) return given;
  const stretch = Number(process.env.VXL_TEST_TIME_SCALE) || 1;
  return stretch * Math.max(2, 16 / availableParallelism());
})();

// A time limit in milliseconds (or a number of polls) written for a quiet machine, on this
// machine's time scale.
export const scaled = (ms) => Math.ceil(ms * timeScale);

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export function startXvfb() {
  return new Promise((resolve, reject) => {
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk.toString();
      if (text.includes('\n')) resolve({ process: xvfb, display: `:${text.trim()}` });
    });
    xvfb.on('error', reject);
    xvfb.on('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function groupAlive(pgid) {
  try {
    process.kill(-pgid, 0);
    return true;
  } catch {
    return false;
  }
}

// Polls `probe` every 100 ms until it answers something truthy, and answers that. It gives up
// once it has probed `tries` times and `tries` tenths of a second on the time scale have passed.
export async function waitFor(what, probe, tries = 100) {
  const deadline = Date.now() + scaled(tries * 100);
  for (let i = 1; ; i += 1) {
    const value = await probe();
    if (value) return value;
    if (i >= tries && Date.now() >= deadline) break;
    await sleep(100);
  }
  throw new Error(`gave up waiting for ${what}${Session.openDiagnostics()}`);
}

// Starts tests/support/loopback_http.py with these arguments and answers { process, port } once
// it listens: the server writes its port to a pipe, and one that ends first is reported.
export function startLoopbackServer(args) {
  const server = spawn('python3', [join(supportDir, 'loopback_http.py'), '--ready-fd', '3', ...args], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let errors = '';
  server.stderr.on('data', (chunk) => (errors += chunk));
  return new Promise((resolve, reject) => {
    let text = '';
    server.stdio[3].on('data', (chunk) => {
      text += chunk.toString();
      if (text.includes('\n')) resolve({ process: server, port: text.trim() });
    });
    server.on('error', reject);
    server.on('exit', (code, signal) => reject(new Error(`the loopback server ended (${signal ?? code}) before listening: ${errors}`)));
  });
}

// Makes a media file `name` in `folder` with the system's FFmpeg (input arguments given).
export function generateMedia(folder, name, ...args) {
  const path = join(folder, name);
  const run = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args, path]);
  if (run.status !== 0) throw new Error(`ffmpeg could not make ${name}: ${run.stderr?.toString()}`);
  return path;
}

// FFmpeg processes whose command line names a path below `folder`.
export function ffmpegsRunningUnder(folder) {
  let count = 0;
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      if (cmdline[0]?.endsWith('ffmpeg') && cmdline.some((arg) => arg.startsWith(folder))) count += 1;
    } catch {
      /* gone meanwhile */
    }
  }
  return count;
}

// A fresh HOME, XDG folders and TMPDIR under one temporary root, the application data folder
// seeded with `settings.json` and other files by name, and an Xvfb display of its own: the
// world every run of the program gets. `env` adds or replaces variables; one given as null is
// left out.
export async function prepareEnvironment({ seedSettings = { tool_setup_seen: { value: true } }, seedFiles = {}, env = {} } = {}) {
  const root = mkdtempSync(join(tmpdir(), 'vxl-e2e-'));
  const dirs = {
    root,
    home: join(root, 'home'),
    data: join(root, 'data'),
    config: join(root, 'config'),
    runtime: join(root, 'runtime'),
    tmp: join(root, 'tmp'),
  };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true, mode: 0o700 });
  const appData = join(dirs.data, 'co.vextrel.converter');
  mkdirSync(appData, { recursive: true });
  if (seedSettings) writeFileSync(join(appData, 'settings.json'), JSON.stringify(seedSettings));
  for (const [name, content] of Object.entries(seedFiles)) writeFileSync(join(appData, name), content);

  const xvfb = await startXvfb();
  const childEnv = {
    ...process.env,
    HOME: dirs.home,
    XDG_DATA_HOME: dirs.data,
    XDG_CONFIG_HOME: dirs.config,
    XDG_RUNTIME_DIR: dirs.runtime,
    TMPDIR: dirs.tmp,
    DISPLAY: xvfb.display,
    GDK_BACKEND: 'x11',
    // The program's own log, shown with a failed WebDriver call.
    VXL_LOG: `debug:${join(root, 'program.log')}`,
    // Xvfb has no GPU: the web engine's GPU painting would run on Mesa's software rasteriser,
    // whose Debian 12 build faults at times in those painting threads (a page crash), and costs
    // more processor time than painting on the CPU. The program chooses so itself where it finds
    // no GPU (and there composites nothing, variable or not); set here, every case paints alike
    // on any machine. The page-recovery case and the
    // soak leave it out (null) to show the program's own choice.
    WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1',
    ...env,
  };
  if (process.getuid?.() === 0) childEnv.WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS = '1';
  for (const [name, value] of Object.entries(childEnv)) if (value === null) delete childEnv[name];
  delete childEnv.WAYLAND_DISPLAY;
  delete childEnv.DBUS_SESSION_BUS_ADDRESS;
  return { dirs, xvfb, env: childEnv, appData };
}

export class Session {
  // `binary` replaces the program under test (a wrapper that ends by running it, for instance).
  static async start({ seedSettings, seedFiles, env, args = [], binary = program } = {}) {
    const { dirs, xvfb, env: childEnv, appData } = await prepareEnvironment({ seedSettings, seedFiles, env });
    const port = await freePort();
    const driver = spawn('dbus-run-session', ['--', 'WebKitWebDriver', `--port=${port}`], {
      env: childEnv,
      stdio: ['ignore', 'pipe', 'pipe'],
      detached: true,
    });
    let driverLog = '';
    driver.stdout.on('data', (c) => (driverLog += c));
    driver.stderr.on('data', (c) => (driverLog += c));

    const session = new Session(dirs, xvfb, driver, port, () => driverLog);
    session.env = childEnv;
    session.appData = appData;
    session.exitFile = join(dirs.root, 'program-exit');
    Session.#open.add(session);
    await session.#waitForDriver();
    // The driver starts the program through exit_watch.py, which records how it ended.
    const created = await session.request('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': {
            binary: join(supportDir, 'exit_watch.py'),
            args: [session.exitFile, binary, '--automation', ...args],
          },
          // A page script may wait for real conversions: on a busy machine a batch of encodes
          // outlasts WebDriver's default 30 s. The suite's own time limit still bounds it.
          timeouts: { script: scaled(180000) },
        },
      },
    });
    session.id = created.sessionId;
    await session.waitForBridge();
    return session;
  }

  // Sessions started and not closed yet: each case ends with a look at whether their program
  // crashed.
  static #open = new Set();

  static checkCrashes() {
    for (const session of Session.#open) session.checkCrash();
  }

  // What the programs of the open sessions last logged, for a wait that gave up.
  static openDiagnostics() {
    return [...Session.#open].map((session) => `\n${session.diagnostics()}`).join('');
  }

  // Signals that end a program only when it is faulty; the suites end programs on purpose with
  // SIGTERM and SIGKILL.
  static #crashSignals = new Set([4, 5, 6, 7, 8, 11, 31]);

  // The error for a program of this session that died by a crash signal, or null.
  crash() {
    let text = '';
    try {
      text = readFileSync(this.exitFile, 'utf8');
    } catch {
      return null;
    }
    for (const line of text.split('\n')) {
      const signal = /^\d+ signal (\d+)$/.exec(line)?.[1];
      if (signal && Session.#crashSignals.has(Number(signal))) {
        return new Error(`the program crashed (signal ${signal})\n${this.diagnostics()}`);
      }
    }
    return null;
  }

  checkCrash() {
    const error = this.crash();
    if (error) throw error;
  }

  constructor(dirs, xvfb, driver, port, log) {
    this.dirs = dirs;
    this.xvfb = xvfb;
    this.driver = driver;
    this.base = `http://127.0.0.1:${port}`;
    this.driverLog = log;
    this.id = null;
  }

  async #waitForDriver() {
    const listening = async () => {
      try {
        return (await fetch(`${this.base}/status`)).ok;
      } catch {
        return false; /* not listening yet */
      }
    };
    await waitFor('WebKitWebDriver', listening).catch(() => {
      throw new Error(`WebKitWebDriver did not start: ${this.driverLog()}`);
    });
  }

  // A call that outlasts the page scripts' own time limit by this much finds the program stuck.
  static #requestLimit = scaled(240000);

  async request(method, path, body) {
    let res;
    try {
      res = await fetch(`${this.base}${path}`, {
        method,
        headers: { 'content-type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
        signal: AbortSignal.timeout(Session.#requestLimit),
      });
    } catch (error) {
      this.checkCrash();
      throw new Error(`WebDriver ${method} ${path}: ${error.message}\n${this.diagnostics()}`, { cause: error });
    }
    const json = await res.json();
    if (!res.ok || (json.value && json.value.error)) {
      // The driver answers a call to a program that died with an error of its own, at times
      // before exit_watch.py has recorded the end.
      if (this.#programEnding()) await waitFor('the recorded end', () => this.#watchers().length === 0, 10).catch(() => {});
      this.checkCrash();
      throw new Error(`WebDriver ${method} ${path}: ${JSON.stringify(json.value)}\n${this.diagnostics()}`);
    }
    return json.value;
  }

  // Whether a program of this session has ended and its exit_watch.py not yet recorded how.
  #programEnding() {
    const state = (pid) => /\) (\S)/.exec(readFileSync(`/proc/${pid}/stat`, 'utf8'))?.[1];
    return this.#watchers().some((watcher) => {
      try {
        const children = readFileSync(`/proc/${watcher}/task/${watcher}/children`, 'utf8').trim().split(' ').filter(Boolean);
        return children.length === 0 || children.every((child) => state(child) === 'Z');
      } catch {
        return false;
      }
    });
  }

  // The running exit_watch.py processes of this session (one per program the driver started).
  #watchers() {
    const found = [];
    for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
      try {
        if (readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[2] === this.exitFile) found.push(pid);
      } catch {
        /* gone meanwhile */
      }
    }
    return found;
  }

  // The ends of the driver's and the program's logs.
  diagnostics() {
    const tail = (text, lines) => text.split('\n').slice(-lines).join('\n');
    let log = '';
    try {
      const file = /^[a-z]+:(.+)$/.exec(this.env?.VXL_LOG ?? '')?.[1];
      if (file) log = readFileSync(file, 'utf8');
    } catch {
      /* no log (yet) */
    }
    return `--- driver ---\n${tail(this.driverLog(), 20)}\n--- program ---\n${tail(log, 40)}`;
  }

  // Runs an async function body in the page; `done` is the last argument of the script.
  async execute(script, ...args) {
    return this.request('POST', `/session/${this.id}/execute/async`, {
      script: `const done = arguments[arguments.length - 1];
        (async (...args) => { ${script} })(...Array.from(arguments).slice(0, -1))
          .then((value) => done({ ok: value }), (error) => done({ err: String(error?.message ?? error) }));`,
      args,
    });
  }

  // Calls a native command from the page; answers {ok} or {err} with the rejection text.
  async invoke(command, args = {}) {
    return this.request('POST', `/session/${this.id}/execute/async`, {
      script: `const done = arguments[2];
        window.__VXL__.invoke(arguments[0], arguments[1])
          .then((value) => done({ ok: value }), (error) => done({ err: error }));`,
      args: [command, args],
    });
  }

  // Converts through the engine's test entry in the page and answers its result; a failure
  // throws. The editor's live preview of a dropped file holds the window's one conversion for a
  // moment, so a start refused for that is tried again until the preview is done.
  async convert(request) {
    for (let attempt = 0; ; attempt += 1) {
      const answer = await this.execute('return window.__VXL_TEST__.convert(args[0]);', request);
      if (answer.err === undefined) return answer.ok;
      if (answer.err !== 'A conversion is already running' || attempt >= scaled(120)) throw new Error(answer.err);
      await sleep(500);
    }
  }

  // Runs an async function body in the page and answers its value; a failure throws.
  async value(script, ...args) {
    const answer = await this.execute(script, ...args);
    if (answer.err !== undefined) throw new Error(answer.err);
    return answer.ok;
  }

  // Picks a target in the main window's format picker the way a click does; answers the
  // picker's value afterwards (null when the picker does not offer the target).
  async chooseFormat(target) {
    return this.value(
      `const picker = document.querySelector('[data-testid=format-picker]');
      picker.focus();
      await new Promise((r) => setTimeout(r, 100));
      const option = document.querySelector('[role=option][data-value="' + arguments[0] + '"]');
      if (!option) return null;
      option.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
      await new Promise((r) => setTimeout(r, 300));
      return picker.value;`,
      target,
    );
  }

  // Makes the window with this WebDriver handle the current one and waits for its bridge.
  async switchTo(handle) {
    await this.request('POST', `/session/${this.id}/window`, { handle });
    await this.waitForBridge();
  }

  // The WebDriver handle of the window with this label, once it exists; the current window
  // stays current.
  async windowHandle(label) {
    return waitFor(`the ${label} window`, async () => {
      const current = await this.request('GET', `/session/${this.id}/window`).catch(() => null);
      const handles = await this.request('GET', `/session/${this.id}/window/handles`);
      let found = null;
      for (const handle of handles) {
        await this.request('POST', `/session/${this.id}/window`, { handle });
        const got = await this.execute('return window.__VXL__?.label ?? null;').catch(() => ({}));
        if (got.ok === label) found = handle;
      }
      if (current && handles.includes(current)) await this.request('POST', `/session/${this.id}/window`, { handle: current });
      return found;
    });
  }

  // The main window's status line (the last log line shown under the drop zone).
  async logLine() {
    return this.value('return document.querySelector("[data-testid=log-line]")?.textContent ?? "";');
  }

  // Drops files on the main window the way the shell delivers a drag-drop, until the drop zone
  // lists exactly those names in that order (a drop that reaches the page before its listener
  // is retried).
  async dropFiles(paths) {
    await waitFor('the drop zone', () => this.value('return !!document.querySelector("[data-testid=drop-zone]");'));
    const names = paths.map((p) => p.slice(p.lastIndexOf('/') + 1));
    let listed = null;
    try {
      await waitFor(
        'the listed files',
        async () => {
          const dropped = await this.invoke('test_drop_paths', { label: 'main', paths });
          if (dropped.err !== undefined) throw new Error(dropped.err);
          await sleep(1100);
          listed = await this.value(
            'return [...document.querySelectorAll("[data-testid=drop-zone] [aria-label^=\'Remove \']")].map((b) => b.getAttribute("aria-label").slice(7));',
          );
          return listed.length === names.length && names.every((n, i) => listed[i] === n);
        },
        10,
      );
    } catch (error) {
      throw new Error(`${error.message}: ${JSON.stringify(listed)} for ${JSON.stringify(names)}`);
    }
  }

  // Clicks Convert (and "Try anyway" when the tool check asks) and waits until the run has
  // ended: saved, ready to save, or failed with an error on the status line.
  async convertAndWait(tries = 600) {
    const idle = `return [...document.querySelectorAll('button')].some((b) => b.textContent.startsWith('Convert') && !b.disabled);`;
    await waitFor('the idle Convert button', () => this.value(idle), tries);
    await this.value(`[...document.querySelectorAll('button')].find((b) => b.textContent.startsWith('Convert')).click();`);
    // The tool check's question may come at any time on a busy machine: each look answers it.
    await waitFor(
      'the run to end',
      () =>
        this.value(`[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === 'Try anyway')?.click();
      const buttons = [...document.querySelectorAll('button')];
      return buttons.some((b) => b.textContent.startsWith('Convert') || b.textContent === '✓') &&
        (buttons.some((b) => b.textContent === 'Saved' || b.textContent === 'Save') || /Error: /.test(document.querySelector('[data-testid=log-line]')?.textContent ?? ''));`),
      tries,
    );
  }

  async waitForBridge() {
    const ready = () =>
      this.request('POST', `/session/${this.id}/execute/sync`, {
        script: 'return Boolean(window.__VXL__) && document.readyState === "complete";',
        args: [],
      });
    await waitFor('the page to get the bridge', ready);
  }

  // Where GL is software (Xvfb) the program draws its pages without compositing, and there the
  // engine takes a screenshot at the page's next repaint, which a still page never makes: until
  // the picture is in, the page repaints a transparent outline now and then.
  async screenshot() {
    let taken = false;
    const shot = this.request('GET', `/session/${this.id}/screenshot`).finally(() => {
      taken = true;
    });
    const repaint = `const root = document.documentElement;
      root.style.outline = args[0] ? '1px solid transparent' : '';`;
    for (let nudge = 1; !taken; nudge += 1) {
      await Promise.race([shot, sleep(250)]).catch(() => {});
      if (!taken) await this.value(repaint, nudge % 2 === 1).catch(() => {});
    }
    await this.value(repaint, false).catch(() => {});
    return Buffer.from(await shot, 'base64');
  }

  // Ends the session; a program that crashed on the way (or while closing) fails the call.
  async close() {
    Session.#open.delete(this);
    let crash = this.crash();
    try {
      if (this.id) await this.request('DELETE', `/session/${this.id}`);
    } catch {
      /* the program may already be gone */
    }
    crash ??= this.crash();
    try {
      process.kill(-this.driver.pid, 'SIGTERM');
    } catch {
      /* already ended */
    }
    this.xvfb.process.kill('SIGTERM');
    // The program may still be saving its stores and clearing its temporary folder: the folder
    // goes once the driver's group has ended (a busy machine takes its time).
    const gone = Date.now() + scaled(10000);
    while (Date.now() < gone && groupAlive(this.driver.pid)) await sleep(50);
    rmSync(this.dirs.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    if (crash) throw crash;
  }
}

// Every case of a suite ends with a look at the programs of its open sessions.
afterEach(() => Session.checkCrashes());

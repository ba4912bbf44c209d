// An in-memory stand-in for the native bridge, for unit tests of everything that talks to the
// shell. It offers the bridge object itself (installed as window.__VXL__), a store component
// that behaves like the native one (shared per file, change events), and the binary channel
// through a stubbed `fetch`.
import { BINARY_KEY_HEADER, BINARY_ORIGIN, BINARY_PREFIX, STORE_CHANGE_EVENT, type FileInfo, type Json } from './api';
import type { NativeBridge } from './native';

type Handler = (args: Record<string, unknown>) => unknown;

/** The answer of a file-information request for a plain file (or folder) of this size. */
export function fakeFileInfo(size: number, options: { isDirectory?: boolean; mtime?: number | null } = {}): FileInfo {
  const isDirectory = options.isDirectory ?? false;
  return {
    isFile: !isDirectory,
    isDirectory,
    isSymlink: false,
    size,
    mtime: options.mtime ?? null,
    atime: null,
    birthtime: null,
    mode: 0o644,
    uid: 0,
    gid: 0,
    readonly: false,
  };
}

export interface FakeCall {
  command: string;
  args: Record<string, unknown>;
}

export class FakeShell implements NativeBridge {
  readonly invokeKey = 'fake-key';
  readonly calls: FakeCall[] = [];
  /** Files served by the binary channel: path → bytes. */
  readonly files = new Map<string, Uint8Array>();
  private readonly handlers = new Map<string, Handler>();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();
  private readonly denied = new Set<string>();
  private readonly stores = new Map<string, { rid: number; data: Map<string, Json>; saved: string }>();
  private realFetch: typeof fetch | undefined;

  constructor(
    readonly label = 'main',
    readonly automation = false,
  ) {
    this.installStore();
  }

  install(): this {
    (globalThis as { __VXL__?: NativeBridge }).__VXL__ = this;
    this.realFetch = globalThis.fetch;
    globalThis.fetch = ((input: RequestInfo | URL, init?: RequestInit) => this.binary(String(input), init)) as typeof fetch;
    return this;
  }

  uninstall(): void {
    delete (globalThis as { __VXL__?: NativeBridge }).__VXL__;
    if (this.realFetch) globalThis.fetch = this.realFetch;
  }

  /** Answers a command (or replaces the built-in store operations). */
  handle(command: string, handler: Handler): this {
    this.handlers.set(command, handler);
    return this;
  }

  /** Refuses a component operation as the grants would. */
  deny(command: string): this {
    this.denied.add(command);
    return this;
  }

  /** Grants a refused operation again. */
  allow(command: string): this {
    this.denied.delete(command);
    return this;
  }

  /** The current answerer of a command, to wrap it. */
  handlerOf(command: string): Handler | undefined {
    return this.handlers.get(command);
  }

  invoke(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.calls.push({ command, args });
    if (this.denied.has(command)) return Promise.reject(`Command ${command} not allowed by ACL`);
    const handler = this.handlers.get(command);
    if (!handler) return Promise.reject(`Command ${command} not found`);
    try {
      return Promise.resolve(handler(args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  listen(event: string, handler: (payload: unknown) => void): () => void {
    let set = this.listeners.get(event);
    if (!set) {
      set = new Set();
      this.listeners.set(event, set);
    }
    const entry = (payload: unknown) => handler(payload);
    set.add(entry);
    return () => set.delete(entry);
  }

  /** Sends an event to this page. */
  emit(event: string, payload?: unknown): void {
    for (const entry of [...(this.listeners.get(event) ?? [])]) entry(payload);
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  commands(name: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.command === name).map((c) => c.args);
  }

  /** Writes a store key as the native side or another window would, with its change event. */
  storeSet(path: string, key: string, value: Json | undefined): void {
    const store = this.storeOf(path);
    if (value === undefined) store.data.delete(key);
    else store.data.set(key, value);
    this.emit(STORE_CHANGE_EVENT, { resource: store.rid, key, exists: value !== undefined, value: value ?? null });
  }

  /** The file contents of a store as last saved. */
  storeSaved(path: string): Record<string, Json> {
    return JSON.parse(this.storeOf(path).saved) as Record<string, Json>;
  }

  private storeOf(path: string) {
    let store = this.stores.get(path);
    if (!store) {
      store = { rid: this.stores.size + 1, data: new Map(), saved: '{}' };
      this.stores.set(path, store);
    }
    return store;
  }

  private byRid(rid: unknown) {
    for (const store of this.stores.values()) if (store.rid === rid) return store;
    throw `Unknown store resource ${String(rid)}`;
  }

  private installStore(): void {
    const change = (rid: number, key: string, value: Json | undefined) =>
      this.emit(STORE_CHANGE_EVENT, { resource: rid, key, exists: value !== undefined, value: value ?? null });
    this.handle('plugin:store|load', (a) => this.storeOf(String(a.path)).rid);
    this.handle('plugin:store|get', (a) => {
      const store = this.byRid(a.rid);
      const key = String(a.key);
      return { exists: store.data.has(key), value: store.data.get(key) ?? null };
    });
    this.handle('plugin:store|set', (a) => {
      const store = this.byRid(a.rid);
      store.data.set(String(a.key), a.value as Json);
      change(store.rid, String(a.key), a.value as Json);
      return null;
    });
    this.handle('plugin:store|has', (a) => this.byRid(a.rid).data.has(String(a.key)));
    this.handle('plugin:store|delete', (a) => {
      const store = this.byRid(a.rid);
      const existed = store.data.delete(String(a.key));
      if (existed) change(store.rid, String(a.key), undefined);
      return existed;
    });
    this.handle('plugin:store|keys', (a) => [...this.byRid(a.rid).data.keys()]);
    this.handle('plugin:store|save', (a) => {
      const store = this.byRid(a.rid);
      store.saved = JSON.stringify(Object.fromEntries(store.data));
      return null;
    });
  }

  private bytes(body: Uint8Array): Response {
    return new Response(body as BodyInit, { status: 200, headers: { 'Content-Type': 'application/octet-stream' } });
  }

  private async binary(url: string, init: RequestInit = {}): Promise<Response> {
    const prefix = BINARY_ORIGIN + BINARY_PREFIX;
    if (!url.startsWith(prefix)) throw new TypeError(`fake shell: no network for ${url}`);
    const parsed = new URL(url);
    const [component, operation] = parsed.pathname.slice(BINARY_PREFIX.length).split('/');
    const command = `plugin:${component}|${operation}`;
    const args = JSON.parse(parsed.searchParams.get('args') ?? '{}') as { path?: string };
    const headers = new Headers(init.headers);
    this.calls.push({ command, args });
    const fail = (status: number, text: string) => new Response(text, { status, headers: { 'Content-Type': 'text/plain; charset=utf-8' } });
    if (headers.get(BINARY_KEY_HEADER) !== this.invokeKey) return fail(403, `Command ${command} called with an invalid invoke key`);
    if (this.denied.has(command)) return fail(403, `Command ${command} not allowed by ACL`);
    if (command === 'plugin:fs|read_file' && init.method === 'GET') {
      const bytes = this.files.get(args.path ?? '');
      return bytes ? this.bytes(bytes) : fail(404, `No such file or directory: ${args.path}`);
    }
    if (command === 'plugin:fs|write_file' && init.method === 'POST') {
      this.files.set(args.path ?? '', new Uint8Array(await new Response(init.body).arrayBuffer()));
      return this.bytes(new Uint8Array());
    }
    const handler = this.handlers.get(command);
    if (handler && init.method === 'GET') {
      try {
        return this.bytes((await handler(args)) as Uint8Array);
      } catch (error) {
        return fail(500, String(error));
      }
    }
    return fail(404, `Command ${command} not found`);
  }
}

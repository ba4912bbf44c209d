// Typed calls of the shell's components, one small function per operation the screens and the
// engine use. Shapes and behaviour are fixed in ./api.
import {
  DRAG_DROP_EVENT,
  type BaseDirectory,
  type DialogFilter,
  type DirEntry,
  type DragDropPayload,
  type FileInfo,
  type Json,
  type WriteOptions,
} from './api';
import { readBinary, writeBinary } from './binary';
import { call, listen, type Unlisten } from './invoke';

export const fs = {
  readFile: (path: string) => readBinary('plugin:fs|read_file', { path }),
  writeFile: (path: string, bytes: Uint8Array, options?: WriteOptions) =>
    writeBinary('plugin:fs|write_file', options ? { path, options } : { path }, bytes),
  readTextFile: (path: string) => call('plugin:fs|read_text_file', { path }),
  writeTextFile: (path: string, contents: string, options?: WriteOptions) =>
    call('plugin:fs|write_text_file', options ? { path, contents, options } : { path, contents }),
  exists: (path: string) => call('plugin:fs|exists', { path }),
  stat: (path: string): Promise<FileInfo> => call('plugin:fs|stat', { path }),
  lstat: (path: string): Promise<FileInfo> => call('plugin:fs|lstat', { path }),
  mkdir: (path: string, options: { recursive?: boolean; mode?: number } = {}) => call('plugin:fs|mkdir', { path, ...options }),
  remove: (path: string, options: { recursive?: boolean } = {}) => call('plugin:fs|remove', { path, ...options }),
  readDir: (path: string): Promise<DirEntry[]> => call('plugin:fs|read_dir', { path }),
  rename: (oldPath: string, newPath: string) => call('plugin:fs|rename', { oldPath, newPath }),
  copyFile: (fromPath: string, toPath: string) => call('plugin:fs|copy_file', { fromPath, toPath }),
};

export const dialog = {
  open: (options: { title?: string; defaultPath?: string; directory?: boolean; multiple?: boolean; filters?: DialogFilter[] } = {}) =>
    call('plugin:dialog|open', options),
  save: (options: { title?: string; defaultPath?: string; filters?: DialogFilter[] } = {}) => call('plugin:dialog|save', options),
  /** Answers the index of the button pressed, or null when closed without one. */
  message: (message: string, options: { title?: string; kind?: 'info' | 'warning' | 'error'; buttons: string[] }) =>
    call('plugin:dialog|message', { message, ...options }),
};

export const opener = {
  openUrl: (url: string) => call('plugin:opener|open_url', { url }),
  revealItemInDir: (paths: string | string[]) => call('plugin:opener|reveal_item_in_dir', { paths: Array.isArray(paths) ? paths : [paths] }),
  shellOpen: (path: string) => call('plugin:shell|open', { path }),
};

export const os = {
  platform: () => call('plugin:os|platform', {}),
  arch: () => call('plugin:os|arch', {}),
  locale: () => call('plugin:os|locale', {}),
};

export const path = {
  resolveDirectory: (directory: BaseDirectory, sub?: string) =>
    call('plugin:path|resolve_directory', sub === undefined ? { directory } : { directory, path: sub }),
  tempDir: () => call('plugin:path|resolve_directory', { directory: 'temp' }),
  appDataDir: () => call('plugin:path|resolve_directory', { directory: 'appData' }),
  documentDir: () => call('plugin:path|resolve_directory', { directory: 'document' }),
  homeDir: () => call('plugin:path|resolve_directory', { directory: 'home' }),
  join: (...paths: string[]) => call('plugin:path|join', { paths }),
  dirname: (p: string) => call('plugin:path|dirname', { path: p }),
  basename: (p: string, ext?: string) => call('plugin:path|basename', ext === undefined ? { path: p } : { path: p, ext }),
  extname: (p: string) => call('plugin:path|extname', { path: p }),
  normalize: (p: string) => call('plugin:path|normalize', { path: p }),
  isAbsolute: (p: string) => call('plugin:path|is_absolute', { path: p }),
};

export interface HttpResponse {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  /** The body's bytes. */
  bytes: () => Promise<Uint8Array>;
}

/** A GET (or other method) through the shell's HTTP component; an abort signal cancels it. */
export async function httpFetch(
  url: string,
  options: { method?: string; headers?: [string, string][]; timeoutMs?: number; signal?: AbortSignal } = {},
): Promise<HttpResponse> {
  const requestId = crypto.randomUUID();
  const { signal, ...rest } = options;
  if (signal?.aborted) throw signal.reason ?? new DOMException('Aborted', 'AbortError');
  const cancel = () => void call('plugin:http|fetch_cancel', { requestId }).catch(() => undefined);
  signal?.addEventListener('abort', cancel, { once: true });
  try {
    const head = await call('plugin:http|fetch', { requestId, url, ...rest });
    if (signal?.aborted) {
      cancel();
      throw signal.reason ?? new DOMException('Aborted', 'AbortError');
    }
    return { ...head, bytes: () => readBinary('plugin:http|fetch_read_body', { requestId }) };
  } finally {
    signal?.removeEventListener('abort', cancel);
  }
}

export const currentWindow = {
  close: () => call('plugin:window|close', {}),
  destroy: () => call('plugin:window|destroy', {}),
  setTitle: (title: string) => call('plugin:window|set_title', { title }),
};

export const app = {
  name: () => call('plugin:app|name', {}),
  version: () => call('plugin:app|version', {}),
  identifier: () => call('plugin:app|identifier', {}),
};

export const events = {
  emit: (event: string, payload?: Json) => call('plugin:event|emit', payload === undefined ? { event } : { event, payload }),
  emitTo: (target: string, event: string, payload?: Json) =>
    call('plugin:event|emit_to', payload === undefined ? { target, event } : { target, event, payload }),
};

/** Follows files dropped on this window; the handler gets the dropped absolute paths. */
export function onDragDrop(handler: (paths: string[]) => void): Promise<Unlisten> {
  return listen<DragDropPayload>(DRAG_DROP_EVENT, ({ payload }) => {
    if (payload && Array.isArray(payload.paths)) handler(payload.paths.filter((p): p is string => typeof p === 'string'));
  });
}

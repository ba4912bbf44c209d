// The contract between the front end and the shell's own components.
//
// Every operation a page may call is reached as `invoke("plugin:<component>|<operation>", args)`.
// This file fixes, per operation, its name, the argument object and the answer; the native side
// (src/shell/) mirrors it exactly. Conventions that hold for every operation:
//
// - Arguments are one JSON object; keys are camelCase; optional keys may be absent or null;
//   extra keys are ignored. A missing or malformed argument is refused with the shell's binder
//   text "invalid args `<key>` for command `<command>`: <reason>".
// - An answer is one JSON value; `null` for operations without a result.
// - A failure rejects with one plain English sentence, never an error object or a code.
// - The shell checks the calling window's grants first: a refused operation rejects with
//   "Command plugin:<component>|<operation> not allowed by ACL"; a granted one that is not built
//   rejects with "Command plugin:<component>|<operation> not found".
// - Paths are absolute POSIX paths ("/" separated). File-access and opener operations check every
//   path after canonicalising it (no ".." or symbolic link leads out of a scope; a path that does
//   not exist yet is checked as its canonical parent folder plus its last component, which may
//   not be ".."); a relative path rejects with "path must be absolute: <path>", one outside
//   every scope with "forbidden path: <path>".
// - Window operations act on the calling window only.
//
// Bytes never travel as JSON number arrays on the file-access path: `fs|read_file`,
// `fs|write_file` and the body of `http|fetch` use the binary channel described at
// BINARY CHANNEL below. (Program commands that are defined with byte lists, such as
// `write_temp_file` {fileBytes}, keep accepting JSON arrays of numbers.)

// ---------------------------------------------------------------------------------------------
// Events the shell itself emits (listened to with `listen`)
// ---------------------------------------------------------------------------------------------

/** A key of a store changed, through any window or the native side. Sent to every window. */
export const STORE_CHANGE_EVENT = 'store://change';

/**
 * Payload of STORE_CHANGE_EVENT. `resource` is the store's resource id (see `store|load`),
 * `exists` is false when the key was deleted (then `value` is null).
 * `clear`, `reset` and `reload` send one event per key whose value changed.
 */
export interface StoreChangePayload {
  resource: number;
  key: string;
  exists: boolean;
  value: Json;
}

/**
 * Files were dropped on the window (windows created with drag and drop enabled: `main`).
 * Sent to that window only. The shell adds every path to the file-access run-time scope before
 * it sends the event.
 */
export const DRAG_DROP_EVENT = 'window://drag-drop';

/** Payload of DRAG_DROP_EVENT: the absolute paths in drop order, and the drop point in logical pixels. */
export interface DragDropPayload {
  paths: string[];
  position: { x: number; y: number };
}

/**
 * The user (or `window|close`) asked to close a window whose page intercepts closing
 * (see CLOSE INTERCEPTION below). Sent to that window only.
 */
export const CLOSE_REQUESTED_EVENT = 'window://close-requested';

/** Payload of CLOSE_REQUESTED_EVENT: the request's id, to be answered with `close_answer`. */
export interface CloseRequestedPayload {
  id: number;
}

// ---------------------------------------------------------------------------------------------
// CLOSE INTERCEPTION
//
// Closing is not an ACL-checked operation: `log`, `update` and `right-click-setup` may not
// destroy themselves, yet they must be able to let a prevented close go ahead. The bridge
// therefore has two internal messages, sent through the same `invoke` and never checked
// against the grants:
//
// - `__shell|close_intercept` {intercept: boolean} → null. While true, a close request of this
//   window (title-bar button, WebDriver close, `window|close`) is held and
//   CLOSE_REQUESTED_EVENT {id} is sent to the page instead. The page sets it true when its
//   first close-requested listener is registered and false when the last one is released;
//   a reload resets it to false.
// - `__shell|close_answer` {id: number, prevent: boolean} → null. `prevent` false closes the
//   window now (the normal close path, with its window events); true keeps it open. An
//   unknown or already answered id is ignored. A close request that is never answered keeps
//   the window open.
//
// `window|destroy` closes without asking the page.
// ---------------------------------------------------------------------------------------------

export const CLOSE_INTERCEPT = '__shell|close_intercept';
export const CLOSE_ANSWER = '__shell|close_answer';

// ---------------------------------------------------------------------------------------------
// PAGE RECOVERY
//
// A window whose page ends (its web process crashed, was killed or ran out of memory) is loaded
// again by the shell; a page that ends right after each of three reloads in a row is given up
// on, and the window shows why in place of the page. An ended page's close interception ends
// with it. Two more internal messages, never checked against the grants:
//
// - `__shell|keep_page_state` {state: Json} → null. The shell keeps the window's state (at most
//   1 MiB as JSON text; more is refused with a sentence and the state kept before stays) until
//   the window closes. A page keeps what it needs to find again after a reload.
// - `__shell|page_recovery` {} → PageRecovery. `reloaded` is true for the first page to ask
//   after a reload that followed an end; `state` is the kept state, or null.
// ---------------------------------------------------------------------------------------------

export const KEEP_PAGE_STATE = '__shell|keep_page_state';
export const PAGE_RECOVERY = '__shell|page_recovery';

/** The answer of PAGE_RECOVERY. */
export interface PageRecovery {
  reloaded: boolean;
  state: Json;
}

// ---------------------------------------------------------------------------------------------
// BINARY CHANNEL
//
// Operations that move file contents use a `fetch` on the program's own scheme instead of the
// message bridge:
//
//   <method> vxl://localhost/__vxl/<component>/<operation>?args=<percent-encoded JSON object>
//   header X-Vxl-Key: <the per-process invoke key, window.__VXL__.invokeKey>
//   body (POST only): the raw bytes, Content-Type application/octet-stream
//
// - The argument object in `args` is exactly the one the operation would get through `invoke`
//   (UTF-8 JSON, percent-encoded as by encodeURIComponent), bound by the same binders.
// - The shell takes the calling window from the web view that made the request, checks the key
//   ("Command plugin:<component>|<operation> called with an invalid invoke key" when wrong or
//   missing), the web view's origin, the grants of "plugin:<component>|<operation>" and the
//   operation's scopes, in that order, with the same texts as through `invoke`.
// - Success: status 200 with Content-Type application/octet-stream (Content-Length set); reads
//   answer the bytes, writes an empty body. The page treats any other success answer (such as
//   the page fallback of the asset scheme, were the channel not routed) as a failure, so bytes
//   of the wrong thing are never taken for a file's contents.
// - Failure: status 400 (arguments), 403 (key, origin, ACL, scope), 404 (no such file, unknown
//   operation) or 500 (anything else), Content-Type text/plain; charset=utf-8, the body being
//   the one failure sentence. The page rejects with that sentence.
// - Only the operations marked "binary channel" below are served; any other path under
//   /__vxl/ answers 404 "Command plugin:<component>|<operation> not found", a wrong method 405.
// ---------------------------------------------------------------------------------------------

export const BINARY_ORIGIN = 'vxl://localhost';
export const BINARY_PREFIX = '/__vxl/';
export const BINARY_KEY_HEADER = 'X-Vxl-Key';

/** The URL of one binary-channel operation with its argument object. */
export function binaryUrl(component: string, operation: string, args: object): string {
  return `${BINARY_ORIGIN}${BINARY_PREFIX}${component}/${operation}?args=${encodeURIComponent(JSON.stringify(args))}`;
}

/** Local files for media elements: vxl-asset://localhost/<percent-encoded absolute path>, within the asset scope. */
export function convertFileSrc(path: string): string {
  return `vxl-asset://localhost/${encodeURIComponent(path)}`;
}

// ---------------------------------------------------------------------------------------------
// Shared shapes
// ---------------------------------------------------------------------------------------------

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

/** `stat` / `lstat` answer. Times are milliseconds since the epoch, null when the file system has none. */
export interface FileInfo {
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
  size: number;
  mtime: number | null;
  atime: number | null;
  birthtime: number | null;
  /** POSIX mode bits (st_mode & 07777). */
  mode: number;
  uid: number;
  gid: number;
  readonly: boolean;
}

/** One entry of `read_dir`, in the order the directory lists them ("." and ".." left out). */
export interface DirEntry {
  name: string;
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
}

/** Options of `write_file` and `write_text_file`. */
export interface WriteOptions {
  /** Append instead of replacing. Default false. */
  append?: boolean;
  /** Create the file when missing. Default true. */
  create?: boolean;
  /** Fail with "File exists: <path>" when the file already exists (O_CREAT | O_EXCL). Default false. */
  createNew?: boolean;
  /** Mode bits of a newly created file, default 0o644. */
  mode?: number;
}

/** A filter of the open and save dialogs: name shown and extensions without the dot ("png"). */
export interface DialogFilter {
  name: string;
  extensions: string[];
}

/** Folders that `path|resolve_directory` knows. */
export type BaseDirectory =
  | 'temp' // the private temporary folder (${TMPDIR:-/tmp}/vextrel-<uid>)
  | 'appData' // $XDG_DATA_HOME/co.vextrel.converter (also where the store files live)
  | 'appConfig' // same folder as appData on this platform
  | 'appCache' // $XDG_CACHE_HOME/co.vextrel.converter
  | 'home' // $HOME, else the password database
  | 'document' // XDG documents folder, else $HOME
  | 'download' // XDG download folder, else $HOME
  | 'desktop'; // XDG desktop folder, else $HOME

export interface PhysicalSize {
  width: number;
  height: number;
}

export interface PhysicalPosition {
  x: number;
  y: number;
}

export interface Monitor {
  name: string | null;
  size: PhysicalSize;
  position: PhysicalPosition;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
  scaleFactor: number;
}

/** Options of `store|load`. */
export interface StoreOptions {
  /**
   * Saving after changes: false = only on `save`; true = 100 ms after the last change;
   * a number = that many milliseconds. Default true. Pending saves are flushed at exit.
   */
  autoSave?: boolean | number;
  /** Values the store starts with when the file is missing, and returns to on `reset`. */
  defaults?: Record<string, Json>;
  /** Start empty (plus defaults) even when the file exists; the file is replaced at the next save. */
  createNew?: boolean;
}

/** Answer of `http|fetch`: the response head; the body is read with `fetch_read_body`. */
export interface FetchResponseHead {
  status: number;
  statusText: string;
  /** The final URL after redirects. */
  url: string;
  headers: [string, string][];
}

// ---------------------------------------------------------------------------------------------
// The operations: name → {args, answer}. Each entry's comment says what it does.
// ---------------------------------------------------------------------------------------------

type Empty = Record<string, never>;

export interface ComponentOperations {
  // --- key-value store (`store`) -------------------------------------------------------------
  // One in-memory store per file for the whole process, shared by the native side and every
  // window. `path` is a file name relative to the application data folder ("settings.json");
  // an absolute path or one with ".." is refused. Files are JSON objects, saved atomically
  // (temporary file beside it, fsync, rename). Every change, native ones included, sends
  // STORE_CHANGE_EVENT to every window. A file that cannot be parsed is kept as "<name>.corrupt"
  // and the store starts from its defaults.

  /** Opens (or finds) the store of a file and answers its resource id, the same for every window. Options only apply to the first load in the process. */
  'plugin:store|load': { args: { path: string; options?: StoreOptions }; answer: number };
  /** The resource id of a store already loaded, else null. */
  'plugin:store|get_store': { args: { path: string }; answer: number | null };
  /** A key's value; `exists` false (and `value` null) when the key is absent. */
  'plugin:store|get': { args: { rid: number; key: string }; answer: { exists: boolean; value: Json } };
  /** Sets a key in memory (saved per the store's autoSave, or by `save`). */
  'plugin:store|set': { args: { rid: number; key: string; value: Json }; answer: null };
  'plugin:store|has': { args: { rid: number; key: string }; answer: boolean };
  /** Deletes a key; answers whether it existed. */
  'plugin:store|delete': { args: { rid: number; key: string }; answer: boolean };
  /** Removes every key. */
  'plugin:store|clear': { args: { rid: number }; answer: null };
  /** Returns to the defaults given at load (empty without). */
  'plugin:store|reset': { args: { rid: number }; answer: null };
  'plugin:store|keys': { args: { rid: number }; answer: string[] };
  'plugin:store|values': { args: { rid: number }; answer: Json[] };
  'plugin:store|entries': { args: { rid: number }; answer: [string, Json][] };
  'plugin:store|length': { args: { rid: number }; answer: number };
  /** Re-reads the file, dropping unsaved changes. */
  'plugin:store|reload': { args: { rid: number }; answer: null };
  /** Writes the file now (atomically). */
  'plugin:store|save': { args: { rid: number }; answer: null };

  // --- file access (`fs`) --------------------------------------------------------------------
  // Allowed paths: the global scope (the private temporary folder and its direct children),
  // the grant's command scope (below the `stage-temp-*.pandoc-media-anchor.d` folders for
  // `read_dir` and `read_file`), and the process-wide run-time scope (dropped paths, dialog
  // picks — a picked folder with everything below it — and what program commands add).

  /** Binary channel (GET): the whole file's bytes. */
  'plugin:fs|read_file': { args: { path: string }; answer: Uint8Array };
  /** Binary channel (POST, body = the bytes). */
  'plugin:fs|write_file': { args: { path: string; options?: WriteOptions }; answer: null };
  /** The file as UTF-8 text (invalid sequences replaced by U+FFFD). */
  'plugin:fs|read_text_file': { args: { path: string }; answer: string };
  'plugin:fs|write_text_file': { args: { path: string; contents: string; options?: WriteOptions }; answer: null };
  /** Whether the path exists (a dangling link counts as existing). A path outside every scope is refused like for any other operation. */
  'plugin:fs|exists': { args: { path: string }; answer: boolean };
  /** Follows links. */
  'plugin:fs|stat': { args: { path: string }; answer: FileInfo };
  /** Does not follow a final link. */
  'plugin:fs|lstat': { args: { path: string }; answer: FileInfo };
  /** Creates a folder (mode default 0o755); with `recursive` also its missing parents and no failure when it exists. */
  'plugin:fs|mkdir': { args: { path: string; recursive?: boolean; mode?: number }; answer: null };
  /** Removes a file, a link (not its target) or an empty folder; with `recursive` a folder and everything below it. */
  'plugin:fs|remove': { args: { path: string; recursive?: boolean }; answer: null };
  'plugin:fs|read_dir': { args: { path: string }; answer: DirEntry[] };
  /** Renames within one file system (rename(2)); both paths must be in scope. */
  'plugin:fs|rename': { args: { oldPath: string; newPath: string }; answer: null };
  /** Copies a file's contents and mode, replacing the target. Both paths must be in scope. */
  'plugin:fs|copy_file': { args: { fromPath: string; toPath: string }; answer: null };
  /** Truncates (or extends with zeros) to `len` bytes, default 0. */
  'plugin:fs|truncate': { args: { path: string; len?: number }; answer: null };

  // --- dialogs (`dialog`) --------------------------------------------------------------------
  // Modal to the calling window. Every path picked or named joins the run-time scope (a
  // folder with everything below it). Under the test hook VXL_TEST_DIALOG_ANSWERS the answers
  // come from the queue file instead.

  /** Open a file or folder. Answers null on cancel, the path, or with `multiple` a list of paths. */
  'plugin:dialog|open': {
    args: {
      title?: string;
      defaultPath?: string;
      directory?: boolean;
      multiple?: boolean;
      filters?: DialogFilter[];
    };
    answer: string | string[] | null;
  };
  /** Choose a file name to save to; answers the path or null on cancel. Confirms overwriting. */
  'plugin:dialog|save': { args: { title?: string; defaultPath?: string; filters?: DialogFilter[] }; answer: string | null };
  /**
   * A message with one to three buttons (one: a single confirming button; two: confirm and
   * cancel; three: yes, no and cancel), labelled as given, in that order. Answers the index of
   * the button pressed, or null when the dialog was closed without one. Fewer than one or more
   * than three labels rejects with "A message dialog needs one to three buttons".
   */
  'plugin:dialog|message': {
    args: { message: string; title?: string; kind?: 'info' | 'warning' | 'error'; buttons: string[] };
    answer: number | null;
  };

  // --- opener (`opener`) ---------------------------------------------------------------------
  /** Opens an address with the system's handler; only mailto:, tel:, http:// and https:// (else "Not allowed to open url <url>"). */
  'plugin:opener|open_url': { args: { url: string }; answer: null };
  /** Shows the items selected in the file manager (FileManager1 over D-Bus, else opens the first item's folder). Paths must exist and lie within the file-access scopes. */
  'plugin:opener|reveal_item_in_dir': { args: { paths: string[] }; answer: null };
  /** The shell component's open: the same address rules as `opener|open_url`. */
  'plugin:shell|open': { args: { path: string }; answer: null };

  // --- OS information (`os`) -----------------------------------------------------------------
  /** "linux". */
  'plugin:os|platform': { args: Empty; answer: string };
  /** "x86_64". */
  'plugin:os|arch': { args: Empty; answer: string };
  /** "unix". */
  'plugin:os|family': { args: Empty; answer: string };
  /** "linux". */
  'plugin:os|os_type': { args: Empty; answer: string };
  /** The kernel release (uname). */
  'plugin:os|version': { args: Empty; answer: string };
  /** "" (programs carry no extension here). */
  'plugin:os|exe_extension': { args: Empty; answer: string };
  /** The system locale as a BCP-47 tag ("de-AT", from LC_ALL, LC_MESSAGES, LANG), or null when none is set or it is "C"/"POSIX". */
  'plugin:os|locale': { args: Empty; answer: string | null };

  // --- path helpers (`path`) -----------------------------------------------------------------
  // Pure string operations on POSIX paths, except `resolve_directory`, which knows the folders.

  /** The folder, joined with `path` when given (relative, no ".."). Fails "Unknown base directory <name>" for another name. */
  'plugin:path|resolve_directory': { args: { directory: BaseDirectory; path?: string }; answer: string };
  /** Joins with "/", then normalises. */
  'plugin:path|join': { args: { paths: string[] }; answer: string };
  /** Resolves against the process's working folder, then normalises. */
  'plugin:path|resolve': { args: { paths: string[] }; answer: string };
  /** Collapses "//", "." and ".." lexically (no file system access). */
  'plugin:path|normalize': { args: { path: string }; answer: string };
  /** The parent folder ("/" for "/a"; "." for "a"). */
  'plugin:path|dirname': { args: { path: string }; answer: string };
  /** The last component, without `ext` when it ends with it. */
  'plugin:path|basename': { args: { path: string; ext?: string }; answer: string };
  /** The extension without the dot ("gz" for "a.tar.gz"), "" when none. */
  'plugin:path|extname': { args: { path: string }; answer: string };
  'plugin:path|is_absolute': { args: { path: string }; answer: boolean };

  // --- HTTP (`http`) -------------------------------------------------------------------------
  // http:// and https:// only (scope 3). The page chooses `requestId` (a UUID) so that it can
  // cancel a request still in flight.

  /** Performs the request and answers the response head; the body is kept until read or cancelled. "Request cancelled" after `fetch_cancel`; a network failure rejects with its sentence. */
  'plugin:http|fetch': {
    args: { requestId: string; url: string; method?: string; headers?: [string, string][]; timeoutMs?: number };
    answer: FetchResponseHead;
  };
  /** Binary channel (GET): the body of a finished fetch; it is released after reading. "Unknown request <id>" otherwise. */
  'plugin:http|fetch_read_body': { args: { requestId: string }; answer: Uint8Array };
  /** Cancels a request in flight or releases an unread body; unknown ids are ignored. */
  'plugin:http|fetch_cancel': { args: { requestId: string }; answer: null };

  // --- the calling window (`window`) ---------------------------------------------------------
  /** Asks to close: goes through close interception when the page intercepts, else closes. */
  'plugin:window|close': { args: Empty; answer: null };
  /** Closes at once, without asking the page. */
  'plugin:window|destroy': { args: Empty; answer: null };
  'plugin:window|set_title': { args: { title: string }; answer: null };
  'plugin:window|title': { args: Empty; answer: string };
  'plugin:window|show': { args: Empty; answer: null };
  'plugin:window|hide': { args: Empty; answer: null };
  'plugin:window|set_focus': { args: Empty; answer: null };
  'plugin:window|center': { args: Empty; answer: null };
  /** Inner size in logical pixels. */
  'plugin:window|set_size': { args: { width: number; height: number }; answer: null };
  'plugin:window|set_resizable': { args: { resizable: boolean }; answer: null };
  /** Inner size in physical pixels. */
  'plugin:window|inner_size': { args: Empty; answer: PhysicalSize };
  'plugin:window|outer_size': { args: Empty; answer: PhysicalSize };
  'plugin:window|inner_position': { args: Empty; answer: PhysicalPosition };
  'plugin:window|outer_position': { args: Empty; answer: PhysicalPosition };
  'plugin:window|scale_factor': { args: Empty; answer: number };
  'plugin:window|is_visible': { args: Empty; answer: boolean };
  'plugin:window|is_minimized': { args: Empty; answer: boolean };
  'plugin:window|is_maximized': { args: Empty; answer: boolean };
  'plugin:window|is_focused': { args: Empty; answer: boolean };
  'plugin:window|current_monitor': { args: Empty; answer: Monitor | null };
  'plugin:window|primary_monitor': { args: Empty; answer: Monitor | null };
  'plugin:window|available_monitors': { args: Empty; answer: Monitor[] };
  /** Starts moving the window with the pointer (after a button press). */
  'plugin:window|start_dragging': { args: Empty; answer: null };

  // --- events (`event`) ----------------------------------------------------------------------
  // Listening is the bridge's own `__VXL__.listen`; these send.
  /** To every window and the native listeners. */
  'plugin:event|emit': { args: { event: string; payload?: Json }; answer: null };
  /** To one window by label; an absent window is not an error. */
  'plugin:event|emit_to': { args: { target: string; event: string; payload?: Json }; answer: null };

  // --- application (`app`) -------------------------------------------------------------------
  /** "Vextrel". */
  'plugin:app|name': { args: Empty; answer: string };
  /** The version of the application configuration ("2.0.0"). */
  'plugin:app|version': { args: Empty; answer: string };
  /** "co.vextrel.converter". */
  'plugin:app|identifier': { args: Empty; answer: string };
  /** The shell library's own version. */
  'plugin:app|shell_version': { args: Empty; answer: string };
}

export type ComponentOperation = keyof ComponentOperations;
export type OperationArgs<K extends ComponentOperation> = ComponentOperations[K]['args'];
export type OperationAnswer<K extends ComponentOperation> = ComponentOperations[K]['answer'];

/** The operations that travel over the binary channel, with their method. */
export const BINARY_OPERATIONS = {
  'plugin:fs|read_file': 'GET',
  'plugin:fs|write_file': 'POST',
  'plugin:http|fetch_read_body': 'GET',
} as const satisfies Partial<Record<ComponentOperation, 'GET' | 'POST'>>;

export type BinaryOperation = keyof typeof BINARY_OPERATIONS;

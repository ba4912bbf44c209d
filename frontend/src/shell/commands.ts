// The program's own commands that this page calls: per command its argument object and its
// answer, the way api.ts fixes the shell's components. Every call of a program command goes
// through `callCommand`, so a misspelt name, a missing key or a wrongly typed answer is a
// compile error here instead of a refusal at run time.
//
// Conventions of the native dispatcher that hold for every command:
// - Arguments are one JSON object with camelCase keys; an optional key may be absent or null;
//   keys a command does not list are ignored. A missing or malformed argument is refused with
//   "invalid args `<key>` for command `<command>`: <reason>".
// - The calling window travels with every call; a body that accepts only some windows refuses
//   the others with one sentence.
// - An answer is one JSON value, null for a command without a result; a failure rejects with one
//   plain English sentence. A command that is not registered rejects with
//   "Command <name> not found".
//
// commands.contract.test.ts keeps this file, the native command manifest and the documented
// command table (programCommands.json) equal.
import { invoke } from './invoke';
import type { DetectedTool, ToolsOverview } from './toolRecords';

/** The native mirror's snapshot of the converter's log. */
export interface LogSnapshot {
  revision: number;
  text: string;
}

/** Where the software update stands; `phase` "available" means an update is ready to install. */
export interface UpdateSnapshot {
  revision: number;
  /** Empty before the first check. */
  phase: '' | 'checking' | 'current' | 'available' | 'downloading' | 'verifying' | 'installing' | 'error';
  currentVersion: string;
  latestVersion: string | null;
  notes: string | null;
  downloaded: number | null;
  total: number | null;
  error: string | null;
}

type Empty = Record<string, never>;

/** Per command: its argument object and its answer. */
/** Whether the right-click menu's verbs are registered ("linux" here, always supported). */
/** Where the rendered entries of one file manager went. */
export interface ShellMenuPlace {
  fileManager: string;
  folder: string;
}

export interface ShellMenuStatus {
  platform: string;
  supported: boolean;
  enabled: boolean;
  reason: string | null;
  /** While enabled: the file managers whose menus hold the entries. */
  places: ShellMenuPlace[];
}

export interface ProgramCommands {
  // Utility windows, log mirror and tool-setup window.
  log_snapshot: { args: Empty; answer: LogSnapshot };
  /** Only from `main`. */
  publish_log_snapshot: { args: { text: string }; answer: null };
  /** Only from `main`. */
  open_log_window: { args: { title: string }; answer: null };
  /** From `main`; from a quick worker only with both flags false. */
  open_tool_setup: { args: { firstRun: boolean; autoInstall: boolean }; answer: null };
  /** Only from `tool-setup`. */
  finish_tool_setup: { args: { closeApp?: boolean | null }; answer: null };
  /** Only from `right-click-setup` and `update`. */
  fit_utility_window: { args: { height: number }; answer: null };
  /** Only from `settings`: the converter's last published settings, data null before any. */
  settings_snapshot: { args: Empty; answer: { revision: number; data: unknown } };
  /** Only from `main`. */
  publish_settings_snapshot: { args: { data: unknown }; answer: null };
  /** Only from `settings`; refused once the converter is closed. */
  send_settings_action: { args: { action: unknown }; answer: null };
  /** Only from `main`. */
  open_settings_window: { args: Empty; answer: null };
  open_window_sizes: { args: Empty; answer: null };
  /** Lets the calling window load a selected file as vxl-asset:// media. */
  allow_portable_preview: { args: { path: string }; answer: null };
  /** The width and height a picture's or a movie's header declares; null when it declares none the program reads. */
  read_picture_size: { args: { path: string }; answer: { width: number; height: number } | null };

  // Conversion jobs: the window's label and the id together name a job.
  begin_conversion: { args: { conversionId: string }; answer: null };
  finish_conversion: { args: { conversionId: string }; answer: null };
  cancel_conversion: { args: { conversionId: string }; answer: null };
  /** With `freeName`, answers the path the result took. */
  commit_conversion_output: {
    args: { source: string; destination: string; conversionId?: string | null; freeName?: boolean | null; fileName?: string | null };
    answer: string | null;
  };
  copy_file_preserving_resources: { args: { source: string; destination: string }; answer: null };
  /** A LibreOffice profile no other run holds, shared by every window; `fresh` when never started in. */
  borrow_office_profile: { args: Empty; answer: { path: string; fresh: boolean } };
  /** Takes a borrowed profile back; one whose run did not succeed is removed. */
  return_office_profile: { args: { path: string; succeeded: boolean }; answer: null };
  /** Answers the tool's output. */
  call_local_tool: {
    args: { tool: string; args: string[]; manualToolPath: string; workingDir?: string | null; conversionId?: string | null };
    answer: string;
  };
  /** "linux_x86_64" here. */
  get_user_os: { args: Empty; answer: string };
  /** A new converter-owned file; `fileBytes` travels as a JSON array of numbers. Answers its path. */
  write_temp_file: { args: { fileBytes: number[]; extension?: string | null }; answer: string };
  /** True when a converter-owned file was removed, false when it was already gone. */
  remove_owned_temp_file: { args: { filePath: string }; answer: boolean };

  // Media and native converters.
  /** Raster to SVG or SVGZ (traced), SVG or SVGZ to PNG, JPEG or WebP (rendered), written at `outputPath`. */
  convert_vector_graphic: {
    args: { inputPath: string; outputPath: string; outputFormat: string; extraArgs?: string[] | null; conversionId?: string | null };
    answer: null;
  };
  /** The path of an animated PNG made from the source, or null when the source is not animated. */
  prepare_animated_image: { args: { inputPath: string; conversionId?: string | null }; answer: string | null };
  /** A RAR comic repacked natively; answers the converter-owned archive and its page count. */
  convert_cbr_archive: {
    args: { filePath: string; format: string; conversionId?: string | null };
    answer: { pages: number; tempFilePath: string };
  };

  // Quick convert and the compression editor.
  /** The files handed over on the command line or by a second start, each once. */
  take_open_files: { args: Empty; answer: string[] };
  /** The job waiting for the calling worker window, at most one, handed out once. */
  take_quick_jobs: { args: Empty; answer: unknown[] };
  /** Only a worker window's report changes anything; a finished job window then closes. */
  quick_set_busy: { args: { busy: boolean }; answer: null };
  /** True, or the sentence naming the file or folder the worker cannot use. */
  quick_prepare_file_access: { args: { files: string[] }; answer: boolean };
  /** A free name beside the source, created empty so that nothing else takes it. */
  quick_reserve_output: { args: { source: string; extension: string; compress: boolean; folder: boolean }; answer: { path: string; source: string } };
  quick_release_output: { args: { path: string }; answer: null };
  /** Removes the reserved name when it stayed empty. */
  quick_discard_output: { args: { path: string }; answer: null };
  quick_update_progress: { args: { path: string; fraction?: number | null; message: string }; answer: null };
  quick_notify: { args: { title: string; body: string; reveal?: string | null }; answer: null };
  /** The index of the chosen button, or null. */
  quick_prompt: { args: { title: string; message: string; buttons: string[] }; answer: number | null };
  quick_reveal: { args: { paths: string[] }; answer: null };
  open_files_in_main_window: { args: { files: string[] }; answer: null };
  /** FFmpeg's header dump of a source, read for source-aware settings. */
  compression_source_headers: { args: { path: string; manualToolPath: string }; answer: string };
  /** Encoder name → the pixel formats the encoder accepts. */
  video_encoder_pixel_formats: { args: { manualToolPath: string }; answer: Record<string, string[]> };
  /** Per file its duration, size, frame rate and the probe's poster and playback movie. */
  quick_editor_metadata: { args: { files: string[]; mode: string; temporal: boolean[]; video: boolean[] }; answer: unknown[] };
  /** A converter-owned movie of a converter-owned GIF, for playback in step with the source. */
  gif_preview_movie: { args: { path: string }; answer: string };
  /** A converter-owned PDF of the first 1 to 3 pages, or with `poster` a PNG of page 1. */
  sample_pdf_preview: { args: { filePath: string; pages: number; poster?: boolean | null }; answer: string };

  // Tool installation.
  /** The ids of the detected tools in id order; `refresh` runs detection again. */
  installed_tools: { args: { refresh: boolean }; answer: string[] };
  /** One row per tool, the catalogue in use and the install queue. */
  tools_overview: { args: { refresh: boolean }; answer: ToolsOverview };
  /** Starts one background install run; progress follows as events. */
  install_tools: { args: { tools: string[] }; answer: null };
  cancel_tool_install: { args: Empty; answer: null };
  /** Checks a program the user picked and answers it as a custom tool. */
  validate_tool_path: { args: { tool: string; path: string }; answer: DetectedTool };
  forget_detected_tools: { args: Empty; answer: null };
  /** Only from `tool-setup`: the converter's window takes this size beside setup. */
  preview_setup_window: { args: { preset: string }; answer: null };

  // Right-click menu.
  /** Registers the menu the description asks for; `interactive` changes nothing here. */
  ensure_shell_menu: { args: { menu: unknown; interactive: boolean }; answer: ShellMenuStatus };
  shell_menu_status: { args: Empty; answer: ShellMenuStatus };
  /** From `main`, `settings` and `tool-setup`; an open setup window is left as it is. */
  open_shell_menu_repair: { args: Empty; answer: null };

  // Software updater.
  check_for_updates: { args: { force: boolean }; answer: UpdateSnapshot };
  open_update_window: { args: { manual: boolean }; answer: null };
  /** From `main`, `settings` and `update`. */
  update_snapshot: { args: Empty; answer: UpdateSnapshot };
  /** Only from `update`; on success the program restarts instead of answering. */
  install_update: { args: Empty; answer: null };
  /** Only from `main`: whether a conversion or an unsaved result would be lost by an update. */
  publish_update_activity: { args: { busy: boolean }; answer: null };
}

export type CommandName = keyof ProgramCommands;
export type CommandArgs<K extends CommandName> = ProgramCommands[K]['args'];
export type CommandAnswer<K extends CommandName> = ProgramCommands[K]['answer'];

/** The argument object, optional as a whole for a command without arguments. */
export type CommandArgsParam<K extends CommandName> = Empty extends CommandArgs<K> ? [args?: CommandArgs<K>] : [args: CommandArgs<K>];

/** Calls a program command with the argument and answer shapes above. */
export function callCommand<K extends CommandName>(command: K, ...[args]: CommandArgsParam<K>): Promise<CommandAnswer<K>> {
  return invoke<CommandAnswer<K>>(command, (args ?? {}) as Record<string, unknown>);
}

export type CommandCall = typeof callCommand;

/** The commands that take an optional `conversionId`, so that cancelling the conversion ends them. */
export type ConversionCommand = {
  [K in CommandName]: 'conversionId' extends keyof CommandArgs<K>
    ? undefined extends CommandArgs<K>['conversionId' & keyof CommandArgs<K>]
      ? K
      : never
    : never;
}[CommandName];

type KeyShape<A> = { readonly [P in keyof A]-?: object extends Pick<A, P> ? 'optional' : 'required' };

/**
 * The argument keys of every command as data, for the contract test. The type makes this table
 * follow ProgramCommands exactly: a key missing here, one too many, or an optional key marked
 * required fails to compile.
 */
export const commandArgKeys: { readonly [K in CommandName]: KeyShape<CommandArgs<K>> } = {
  log_snapshot: {},
  publish_log_snapshot: { text: 'required' },
  open_log_window: { title: 'required' },
  open_tool_setup: { firstRun: 'required', autoInstall: 'required' },
  finish_tool_setup: { closeApp: 'optional' },
  fit_utility_window: { height: 'required' },
  settings_snapshot: {},
  publish_settings_snapshot: { data: 'required' },
  send_settings_action: { action: 'required' },
  open_settings_window: {},
  open_window_sizes: {},
  allow_portable_preview: { path: 'required' },
  read_picture_size: { path: 'required' },
  begin_conversion: { conversionId: 'required' },
  finish_conversion: { conversionId: 'required' },
  cancel_conversion: { conversionId: 'required' },
  commit_conversion_output: { source: 'required', destination: 'required', conversionId: 'optional', freeName: 'optional', fileName: 'optional' },
  copy_file_preserving_resources: { source: 'required', destination: 'required' },
  borrow_office_profile: {},
  return_office_profile: { path: 'required', succeeded: 'required' },
  call_local_tool: { tool: 'required', args: 'required', manualToolPath: 'required', workingDir: 'optional', conversionId: 'optional' },
  get_user_os: {},
  write_temp_file: { fileBytes: 'required', extension: 'optional' },
  remove_owned_temp_file: { filePath: 'required' },
  convert_vector_graphic: {
    inputPath: 'required',
    outputPath: 'required',
    outputFormat: 'required',
    extraArgs: 'optional',
    conversionId: 'optional',
  },
  prepare_animated_image: { inputPath: 'required', conversionId: 'optional' },
  convert_cbr_archive: { filePath: 'required', format: 'required', conversionId: 'optional' },
  take_open_files: {},
  take_quick_jobs: {},
  quick_set_busy: { busy: 'required' },
  quick_prepare_file_access: { files: 'required' },
  quick_reserve_output: { source: 'required', extension: 'required', compress: 'required', folder: 'required' },
  quick_release_output: { path: 'required' },
  quick_discard_output: { path: 'required' },
  quick_update_progress: { path: 'required', fraction: 'optional', message: 'required' },
  quick_notify: { title: 'required', body: 'required', reveal: 'optional' },
  quick_prompt: { title: 'required', message: 'required', buttons: 'required' },
  quick_reveal: { paths: 'required' },
  open_files_in_main_window: { files: 'required' },
  compression_source_headers: { path: 'required', manualToolPath: 'required' },
  video_encoder_pixel_formats: { manualToolPath: 'required' },
  quick_editor_metadata: { files: 'required', mode: 'required', temporal: 'required', video: 'required' },
  gif_preview_movie: { path: 'required' },
  sample_pdf_preview: { filePath: 'required', pages: 'required', poster: 'optional' },
  installed_tools: { refresh: 'required' },
  tools_overview: { refresh: 'required' },
  install_tools: { tools: 'required' },
  cancel_tool_install: {},
  validate_tool_path: { tool: 'required', path: 'required' },
  forget_detected_tools: {},
  preview_setup_window: { preset: 'required' },
  ensure_shell_menu: { menu: 'required', interactive: 'required' },
  shell_menu_status: {},
  open_shell_menu_repair: {},
  check_for_updates: { force: 'required' },
  open_update_window: { manual: 'required' },
  update_snapshot: {},
  install_update: {},
  publish_update_activity: { busy: 'required' },
};

/**
 * Documented commands that the native side does not register yet, each with the part of the
 * program that brings it. Until then a call rejects with "Command <name> not found". When one
 * lands it moves out of this list; the contract test fails until it does.
 */
export const pendingCommands: Readonly<Record<string, string>> = {};

/**
 * Documented commands this page never calls: other windows' screens that are not built yet,
 * the right-click worker's, and the ones only tests or the native side use. A screen that
 * starts calling one moves it into ProgramCommands.
 */
export const commandsNotCalledByPage: readonly string[] = [
  'open_notification_settings',
  'render_pdf_pages',
  'read_file_as_base64',
  'check_ffmpeg_and_pandoc',
  'check_libreoffice',
  'check_tex',
  'check_raw_support',
  'clear_installation',
  'list_conversion_test_temp_files',
  'remove_conversion_test_temp_file',
  'conversion_test_temp_file_exists',
  'probe_media_streams',
  'quick_editor_poster',
  'update_compression_preview',
  'choose_compression',
  'choose_quick_edit',
  'core_audio_source_precision',
  'update_app_preview',
  'attach_app_preview',
  'set_shell_menu',
  'update_shell_menu',
  'notification_permission',
  'quick_workflow_run',
  'quick_workflow_started',
  'quick_workflow_finished',
  'quick_workflow_cleanup',
  'tool_install_state',
  'download_dependencies',
];

// A tool's log event carries the lines of one read of its output, joined by "\n": a tool that
// writes thousands of lines a second sends a few events, not one per line.
import { listen, type Unlisten } from '../shell/invoke';
import type { LogCallback } from './types';

export type ToolLogEvent = 'ffmpeg-log' | 'magick-log' | 'libreoffice-log';

/** The lines of one log event's payload. */
export function toolLogLines(payload: unknown): string[] {
  return String(payload).split('\n');
}

/** Follows a tool's log event, handing each of its lines to `onLog` on its own. */
export function followToolLog(event: ToolLogEvent, onLog: LogCallback): Promise<Unlisten> {
  return listen<unknown>(event, (message) => {
    for (const line of toolLogLines(message.payload)) onLog(line);
  });
}

/** A tool's arguments as one log line: empty ones and ones with blanks, quotes or backslashes as JSON strings. */
export function formatFfmpegCommandArguments(args: unknown): string {
  if (!Array.isArray(args)) throw new Error('Tool arguments must be an array');
  return args
    .map((arg) => {
      const text = String(arg);
      return text === '' || /[\s"'\\]/.test(text) ? JSON.stringify(text) : text;
    })
    .join(' ');
}

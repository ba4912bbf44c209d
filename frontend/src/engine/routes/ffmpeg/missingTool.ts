// Recognising "FFmpeg is not there" in a run's answer or a failed call.
import { textKey } from '../../../i18n/translate';
import { errorText } from '../../../shell/invoke';

export const FFMPEG_REQUIRED = textKey(
  'FFmpeg is required for this conversion but isn’t installed. Install it with your system’s package manager; “Set up Vextrel” shows how.',
);

// What a missing program looks like here: the native side answers "Error calling ffmpeg:
// No such file or directory (os error 2)" when it cannot start it, and a shell that was asked to
// run it writes "sh: 1: ffmpeg: not found", "bash: ffmpeg: command not
// found" or zsh's "command not found: ffmpeg". Programs carry no ".exe" on this platform.
const SHELL_PREFIX = String.raw`(?:(?:\/\S*\/)?(?:ba|da)?sh:\s*(?:line\s+)?(?:\d+:\s*)?)?`;
const LINE_PATTERNS = [
  new RegExp(String.raw`^${SHELL_PREFIX}ffmpeg\s*:\s*(?:command\s+)?not found`, 'i'),
  new RegExp(String.raw`^${SHELL_PREFIX}ffmpeg\s*:\s*(?:command\s+)?no such file(?:\s+or\s+directory)?`, 'i'),
  /command not found\s*:\s*ffmpeg/i,
  /^ffmpeg\s+(?:executable\s+)?(?:was\s+)?not\s+found/i,
  /^(?:could not|cannot|unable to)\s+find\s+(?:the\s+)?ffmpeg/i,
];

export function isFfmpegMissingExecutableResult(text: unknown): boolean {
  if (typeof text !== 'string') return false;
  return text.split(/\r?\n/).some((line) => {
    const trimmed = line.trim();
    return LINE_PATTERNS.some((pattern) => pattern.test(trimmed));
  });
}

export function isFfmpegMissingExecutableError(error: unknown): boolean {
  const message = errorText(error);
  if (isFfmpegMissingExecutableResult(message)) return true;
  const lower = message.toLowerCase();
  if (!lower.startsWith('error calling ffmpeg:')) return false;
  return ['no such file', 'not found', 'os error 2', 'enoent'].some((m) => lower.includes(m));
}

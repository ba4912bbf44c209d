// The tool's own complaint, found in the conversion log, for the failure alert: FFmpeg prints
// the reason a few lines away from the line that says the run failed.

const NO_SUCH_FILTER = /No such filter: '([^']*)'/i;
const STOP = ['Error', 'Task finished', 'aost#', 'af#'];

function stripTags(line: string): string {
  return line.replace(/^(\s*\[[^\]]*\])+/, '').trim();
}

function unsupportedMessage(lines: readonly string[], at: number): string | null {
  const message = [stripTags(lines[at]!)];
  let supported = -1;
  for (let i = at + 1; i <= at + 9 && i < lines.length; i += 1) {
    if (lines[i]!.includes('Supported')) {
      supported = i;
      break;
    }
  }
  if (supported >= 0) {
    message.push(stripTags(lines[supported]!));
    for (let i = supported + 1; i < supported + 20 && i < lines.length; i += 1) {
      const line = lines[i]!;
      if (line.trim() === '' || STOP.some((word) => line.includes(word))) break;
      const close = line.lastIndexOf(']');
      if (close < 0) continue;
      const word = line.slice(close + 1).trim();
      if (/^\w+$/.test(word)) message.push(`  ${word}`);
    }
  }
  return message.length >= 2 ? message.join('\n') : null;
}

/** The tool error the log holds, or null when there is none worth showing. */
export function extractToolError(log: string): string | null {
  const lines = log.split('\n');
  for (const line of lines) {
    const match = NO_SUCH_FILTER.exec(line);
    if (match) return `No such filter: '${match[1]}'`;
  }
  let found: string | null = null;
  lines.forEach((line, i) => {
    if (!line.includes('is not supported by')) return;
    found = unsupportedMessage(lines, i) ?? found;
  });
  return found;
}

// A tool failure as a person can read it in a preview box: a tool that exited with an error
// hands back everything it wrote (for FFmpeg, its version banner first); what explains the
// failure is its last line that is neither a statistics line nor the closing "Conversion failed!".

const EXITED = /^(.*?\bexited with (?:non-zero )?code -?\d+:)\s*([\s\S]*)$/;
const NOISE = [/^\s*$/, /^\s*(?:frame|size)=/, /^Conversion failed!?$/i, /^Exiting normally/i];

/** The failure text with a tool's whole output cut to its last meaningful line. */
export function readableFailure(text: string): string {
  const exited = EXITED.exec(text);
  if (!exited) return text;
  const lines = exited[2]!.split(/\r?\n|\r/).map((line) => line.trim());
  const last = [...lines].reverse().find((line) => !NOISE.some((noise) => noise.test(line)));
  return last ? `${exited[1]} ${last}` : exited[1]!;
}

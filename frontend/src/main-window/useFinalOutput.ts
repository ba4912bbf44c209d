// The finished result of the shown file, loaded for the editor's After side.
import { useEffect, useState } from 'react';
import type { ConversionResult } from '../engine/types';
import type { LiveOutput } from '../preview/liveOutput';
import { convertFileSrc } from '../shell/api';
import { callCommand } from '../shell/commands';
import { fs } from '../shell/components';
import { finalOutputOf, type FinalOutputEffects } from './finalOutput';

const effects: FinalOutputEffects = {
  admit: async (path) => {
    await callCommand('allow_portable_preview', { path });
    return convertFileSrc(path);
  },
  size: (path) =>
    fs.stat(path).then(
      (info) => info.size,
      () => undefined,
    ),
};

const keyOf = (members: readonly ConversionResult[] | undefined) =>
  members && members.length > 0 ? JSON.stringify(members.map((m) => [m.filename, m.tempFilePath ?? m.url])) : '';

/** None while there is no result (or it cannot be shown: the After side then stays empty). */
export function useFinalOutput(members: readonly ConversionResult[] | undefined): LiveOutput | null {
  const [output, setOutput] = useState<LiveOutput | null>(null);
  const key = keyOf(members);
  useEffect(() => {
    setOutput(null);
    if (!members || members.length === 0) return undefined;
    let gone = false;
    finalOutputOf(members, effects).then(
      (made) => !gone && setOutput(made),
      (error: unknown) => console.error('Could not show the converted file:', error),
    );
    return () => {
      gone = true;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  return output;
}

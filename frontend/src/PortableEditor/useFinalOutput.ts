// The finished result of the shown file, loaded for the editor's After side.
import { useEffect, useState } from 'react';
import { failureText } from '../engine/errors';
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

/** The result once loaded; a result that cannot be shown answers why. */
export function useFinalOutput(members: readonly ConversionResult[] | undefined): { output: LiveOutput | null; error: string | null } {
  const [state, setState] = useState<{ output: LiveOutput | null; error: string | null }>({ output: null, error: null });
  const key = keyOf(members);
  useEffect(() => {
    setState({ output: null, error: null });
    if (!members || members.length === 0) return undefined;
    let gone = false;
    finalOutputOf(members, effects).then(
      (output) => !gone && setState({ output, error: null }),
      (error: unknown) => {
        console.error('Could not show the converted file:', error);
        if (!gone) setState({ output: null, error: failureText(error) });
      },
    );
    return () => {
      gone = true;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  return state;
}

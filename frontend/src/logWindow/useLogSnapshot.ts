import { useEffect, useState } from 'react';
import { callCommand, type LogSnapshot } from '../shell/commands';
import { mirrorSnapshots } from '../shell/mirror';

export type { LogSnapshot };

export const LOG_SNAPSHOT_EVENT = 'log://snapshot';

/** Used by the log window: the converter's log text, followed live. */
export function useLogSnapshot(): { text: string; error: boolean } {
  const [text, setText] = useState('');
  const [error, setError] = useState(false);
  useEffect(
    () =>
      mirrorSnapshots<LogSnapshot>({
        event: LOG_SNAPSHOT_EVENT,
        read: () => callCommand('log_snapshot'),
        apply: (snapshot) => {
          if (typeof snapshot.text === 'string') setText(snapshot.text);
        },
        onError: (failure) => {
          console.error('Could not load the log', failure);
          setError(true);
        },
      }),
    [],
  );
  return { text, error };
}

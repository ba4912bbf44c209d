import { useEffect, useState } from 'react';
import { callCommand, type LogSnapshot } from '../shell/commands';
import { mirrorSnapshots } from '../shell/mirror';

export type { LogSnapshot };

export const LOG_SNAPSHOT_EVENT = 'log://snapshot';

/**
 * Used by the log window: the converter's log text, followed live. `loaded` turns true with
 * the first snapshot applied, so that the window does not call the log empty before it knows.
 */
export function useLogSnapshot(): { text: string; error: boolean; loaded: boolean } {
  const [text, setText] = useState('');
  const [loaded, setLoaded] = useState(false);
  const [error, setError] = useState(false);
  useEffect(
    () =>
      mirrorSnapshots<LogSnapshot>({
        event: LOG_SNAPSHOT_EVENT,
        read: () => callCommand('log_snapshot'),
        apply: (snapshot) => {
          if (typeof snapshot.text === 'string') setText(snapshot.text);
          setLoaded(true);
        },
        onError: (failure) => {
          console.error('Could not load the log', failure);
          setError(true);
        },
      }),
    [],
  );
  return { text, error, loaded };
}

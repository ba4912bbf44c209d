// The targets the picker offers for the listed files, and the target it stands on as they change.
import { useEffect, useMemo, useState } from 'react';
import { inputKey } from '../catalogue/recommend';
import { everySourceHasPath } from '../planner/pathSearch';
import { userOs } from '../tools/installedTools';
import { platformTools } from '../tools/toolAvailability';
import type { FlowAction, FlowState } from './converterFlow';
import { buildFormatOptions, inputFormats, offeredValues } from './formatOptions';

export function useTargetOffers(state: Pick<FlowState, 'records' | 'target'>, dispatch: (action: FlowAction) => void) {
  const { records, target } = state;
  const formats = useMemo(() => inputFormats(records.map((r) => r.name)), [records]);
  const os = useSystemName();
  const groups = useMemo(
    () =>
      buildFormatOptions(
        records.map((r) => r.name),
        os,
      ),
    [records, os],
  );
  const offered = useMemo(() => offeredValues(groups), [groups]);
  const key = inputKey(formats);

  // A rebuilt list keeps a remembered choice still offered, else starts on the top target.
  useEffect(() => {
    dispatch({ type: 'offersRebuilt', formats, offered, inputKey: key });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [groups]);

  return {
    formats,
    groups,
    inputKey: key,
    compatible: !!target && everySourceHasPath(formats, target),
    noOptions: records.length > 0 && offered.length === 0,
  };
}

// The operating system's text, asked once per page: the picker offers what this system can run.
// A system that brings none of the platform's own tools stays "", so that its answer does not
// rebuild the offers.
function useSystemName(): string {
  const [os, setOs] = useState('');
  useEffect(() => {
    let live = true;
    void userOs().then((answer) => live && setOs(platformTools(answer).length > 0 ? answer : ''));
    return () => {
      live = false;
    };
  }, []);
  return os;
}

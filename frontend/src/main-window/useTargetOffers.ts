// The targets the picker offers for the listed files, and the target it stands on as they change.
import { useEffect, useMemo } from 'react';
import { inputKey } from '../catalogue/recommend';
import { everySourceHasPath } from '../planner/pathSearch';
import type { FlowAction, FlowState } from './converterFlow';
import { buildFormatOptions, inputFormats, offeredValues } from './formatOptions';

export function useTargetOffers(state: Pick<FlowState, 'records' | 'target'>, dispatch: (action: FlowAction) => void) {
  const { records, target } = state;
  const formats = useMemo(() => inputFormats(records.map((r) => r.name)), [records]);
  const groups = useMemo(() => buildFormatOptions(records.map((r) => r.name)), [records]);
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

import { useEffect, useMemo, useReducer, useRef } from 'react';
import { escapeStep, failedManualTools, initialSetup, primaryStep, retryStep, setupFlow, setupView, type SetupOptions } from './setupFlow';
import { createSetupRunner, shellSetupServices } from './setupRunner';
import { useToolsOverview } from './useToolsOverview';

export interface ToolSetupProps extends SetupOptions {
  onClose: () => void;
}

export type ToolSetupScreen = ReturnType<typeof useToolSetupScreen>;

/** The setup screen's flow, its overview of the tools and its runner, joined for the views. */
export function useToolSetupScreen({ onClose, firstRun = false, autoInstall = false, startComplete = false }: ToolSetupProps) {
  const tools = useToolsOverview();
  const [state, dispatch] = useReducer(setupFlow, { firstRun, autoInstall, startComplete }, initialSetup);
  const { overview, loading, error, installing, finished, install, refresh, cancel } = tools;
  const view = useMemo(
    () => setupView(state, { overview, loading, error, installing, finished }, firstRun),
    [state, overview, loading, error, installing, finished, firstRun],
  );
  const runner = useMemo(() => createSetupRunner(shellSetupServices({ install, refresh, cancel }), dispatch), [install, refresh, cancel]);
  const sheet = useRef<HTMLElement>(null);
  const { step, chosen, autoStarted } = state;
  const { plan, failures, planDone } = view;

  useEffect(() => {
    if (overview && !chosen) dispatch({ type: 'overview', overview, autoInstall });
  }, [overview, chosen, autoInstall]);

  // A first run with automatic install starts it once, as soon as the first choices are made.
  useEffect(() => {
    if (!autoInstall || autoStarted || !chosen || loading || error) return;
    dispatch({ type: 'autoStarted' });
    if (!installing && plan.queued.length > 0) void runner.install(plan.queued);
  }, [autoInstall, autoStarted, chosen, loading, error, installing, plan.queued, runner]);

  useEffect(() => {
    if (installing) dispatch({ type: 'installRunning' });
  }, [installing]);
  useEffect(() => {
    if (failures.length > 0) dispatch({ type: 'failuresShown' });
  }, [failures.length]);

  useEffect(() => {
    if (planDone && step === 'progress') {
      if (firstRun) dispatch({ type: 'show', step: 'complete' });
      else onClose();
    }
  }, [planDone, step, firstRun, onClose]);

  useEffect(() => {
    sheet.current?.focus();
  }, [step]);

  // Setup never holds the user: without downloads (a tool to install by hand, no catalogue, a
  // failed check) the same button goes on to the main window.
  const finish = () => (firstRun ? dispatch({ type: 'show', step: 'complete' }) : onClose());
  const primary = () => {
    const next = primaryStep(view);
    if (next === 'install') void runner.install(plan.queued);
    else if (next === 'finish') finish();
  };

  return {
    state,
    view,
    tools,
    firstRun,
    sheet,
    dispatch,
    runner,
    close: onClose,
    finish,
    primary,
    escape: () => {
      const next = escapeStep(step, view, installing);
      if (next === 'cancel') void runner.cancel();
      else if (next === 'choices') dispatch({ type: 'show', step: 'choices' });
      else if (next === 'close') onClose();
    },
    retry: () => {
      const next = retryStep(view, error);
      if (next === 'refresh') void runner.checkTools();
      else if (next === 'install') primary();
    },
    manualAfterFailure: () => dispatch({ type: 'openManual', tools: failedManualTools(failures) }),
  };
}

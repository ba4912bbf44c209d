// The editor's After side: the compression control over the target, the live preview of the
// file as it would come out, or what the last run made of it instead.
import { compressionStrengthArgs, describeCompressionControl, stripCompressionArgs } from '../compression/strength';
import { isLosslessPassThrough } from '../tools/passThrough';
import { useLivePreview } from '../preview/useLivePreview';
import { afterState } from './editorFlow';
import type { EditorState } from './editorState';
import type { PortableEditorProps } from './portableEditorProps';
import { useFinalOutput } from './useFinalOutput';

export function useAfterSide(props: PortableEditorProps, state: EditorState, src: string | null) {
  const { kind, target } = props;
  const { size, duration, position } = state;
  const sameAsSource = !!target && isLosslessPassThrough(props.source, target, props.args);
  const control = target ? describeCompressionControl(target, { inputFormat: props.source, args: props.args, media: props.media }) : undefined;
  const temporal = kind === 'video' || kind === 'audio';
  const hasFinal = !!props.finalOutput && props.finalOutput.length > 0;
  const final = useFinalOutput(props.finalOutput);
  const waitingForLimit = props.limitKnown === false;
  const wanted = !!target && !!src && !props.disabled && !hasFinal && !sameAsSource && !waitingForLimit;
  const live = useLivePreview(
    target && wanted && (temporal ? duration !== null : kind === 'document' || size !== null)
      ? {
          file: props.file,
          path: props.path,
          source: props.source,
          format: target,
          args: props.args,
          temporal,
          duration: duration ?? undefined,
          large: props.large,
          position,
          limitBytes: props.limitBytes,
        }
      : null,
  );
  const after = afterState({ shown: hasFinal, ...final }, live, wanted);
  const strength = control ? (control.strength ?? control.defaultStrength ?? 0) : 0;
  /** The argument list with the compression at `value`; null where the target has no control. */
  const strengthArgs = (value: number) =>
    control && target
      ? [...stripCompressionArgs(props.sharedArgs ?? props.args, target, control.audioOnly), ...compressionStrengthArgs(control, value)]
      : null;

  return { control, sameAsSource, strength, strengthArgs, hasFinal, waitingForLimit, live, after };
}

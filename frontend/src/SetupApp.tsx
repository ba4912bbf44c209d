import { useState } from 'react';
import { PlaceholderScreen } from './PlaceholderScreen';
import { useLanguage } from './ThemeChanger';
import { textKey } from './i18n/translate';
import { callCommand } from './shell/commands';
import { errorText } from './shell/invoke';

const CONTINUE = textKey('Continue');

// Until the full tool setup screen exists, the first start's setup window only lets the user
// go on to the converter.
function ContinueButton() {
  const { t } = useLanguage();
  const [failure, setFailure] = useState<string | null>(null);
  const finish = () => {
    setFailure(null);
    callCommand('finish_tool_setup', { closeApp: false }).catch((error: unknown) => setFailure(errorText(error)));
  };
  return (
    <>
      <button type="button" className="btn btn-primary" onClick={finish}>
        {t(CONTINUE)}
      </button>
      {failure ? (
        <p role="alert" className="text-error">
          {t(failure)}
        </p>
      ) : null}
    </>
  );
}

export default function SetupApp() {
  return (
    <PlaceholderScreen screen="SetupApp" title={textKey('Set up Vextrel')}>
      <ContinueButton />
    </PlaceholderScreen>
  );
}

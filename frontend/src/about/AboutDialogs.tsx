// The "About" button of the settings window with the notice and its help dialogs, and the
// footer link to the issue tracker.
import { useEffect, useState, type ReactNode } from 'react';
import { CloseButton } from '../CloseButton';
import { LanguageSelector, useLanguage } from '../ThemeChanger';
import { app, opener } from '../shell/components';
import { ABOUT_ADDRESSES } from './addresses';
import {
  ABOUT_TEXT as T,
  LICENCE_ENTRIES,
  licenceText,
  NOTICE_ATTRIBUTION,
  NOTICE_LINKED,
  NOTICE_RIGHTS,
  NOTICE_TOOLS,
  NOTICE_WEB,
  type NoticeComponent,
} from './notice';

type Shown = 'notice' | 'licenses' | 'libraries' | 'tools' | null;

// The settings window may open addresses only through the shell's open (the converter's opener
// grant is not its own).
function open(address: string) {
  opener.shellOpen(address).catch((error: unknown) => console.error('Could not open the page:', error));
}

function Link({ address, children }: { address: string; children: ReactNode }) {
  return (
    <a
      href={address}
      className="link"
      onClick={(event) => {
        event.preventDefault();
        open(address);
      }}
    >
      {children}
    </a>
  );
}

function Modal({ title, onClose, children, testId }: { title: string; onClose: () => void; children: ReactNode; testId: string }) {
  useEffect(() => {
    const escape = (event: KeyboardEvent) => event.key === 'Escape' && onClose();
    window.addEventListener('keydown', escape);
    return () => window.removeEventListener('keydown', escape);
  }, [onClose]);
  return (
    <div role="dialog" aria-modal="true" aria-label={title} className="fixed inset-0 z-50 flex flex-col bg-base-100" data-testid={testId}>
      <header className="flex items-center gap-2 border-b border-base-300 px-4 py-2">
        <h2 className="flex-1 font-semibold">{title}</h2>
        <LanguageSelector inDialog />
        <CloseButton onClick={onClose} />
      </header>
      <div className="min-h-0 flex-1 overflow-auto p-4 text-sm">{children}</div>
    </div>
  );
}

function Components({ list }: { list: readonly NoticeComponent[] }) {
  return (
    <ul className="ml-5 list-disc">
      {list.map((item) => (
        <li key={item.name}>
          {item.name}: {item.licence}
          {!!item.copyright?.length && (
            <ul className="text-xs opacity-70" data-testid="notice-copyright">
              {item.copyright.map((line) => (
                <li key={line}>{line}</li>
              ))}
            </ul>
          )}
        </li>
      ))}
    </ul>
  );
}

/** The program's icon, name and version above the notice. */
function Identity() {
  const { t } = useLanguage();
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    app.version().then(
      (answer) => live && typeof answer === 'string' && setVersion(answer),
      (error: unknown) => console.error('Could not read the version:', error),
    );
    return () => {
      live = false;
    };
  }, []);
  return (
    <div className="flex items-center gap-3">
      <img src="/app-icon.png" alt="" className="h-12 w-12" />
      <p className="text-base font-semibold" data-testid="about-version">
        {version ? t(T.nameVersion, { version }) : 'Vextrel'}
      </p>
    </div>
  );
}

function Notice({ onShow }: { onShow: (shown: Shown) => void }) {
  const { t } = useLanguage();
  return (
    <div className="flex flex-col gap-3">
      <Identity />
      <div className="flex flex-col gap-3" lang="en" dir="ltr">
        <h3 className="font-semibold">NOTICE</h3>
        <p>
          {NOTICE_RIGHTS} <Link address={ABOUT_ADDRESSES.terms}>Terms of Use</Link> and <Link address={ABOUT_ADDRESSES.privacy}>Privacy Policy</Link>.
        </p>
        <p>Vextrel uses the following software made by others. In the app’s web view:</p>
        <Components list={NOTICE_WEB} />
        <p>Linked by the desktop program (the libraries of your system):</p>
        <Components list={NOTICE_LINKED} />
        <p>Optional local tools, installed only when you choose them:</p>
        <Components list={NOTICE_TOOLS} />
        <p>{NOTICE_ATTRIBUTION}</p>
      </div>
      <div className="flex flex-wrap gap-2">
        <button type="button" className="btn btn-sm" onClick={() => onShow('licenses')}>
          {t(T.licenses)}
        </button>
        <button type="button" className="btn btn-sm" onClick={() => onShow('libraries')}>
          {t(T.replaceLibraries)}
        </button>
        <button type="button" className="btn btn-sm" onClick={() => onShow('tools')}>
          {t(T.replaceTools)}
        </button>
      </div>
    </div>
  );
}

function LicenceItem({ title, file }: { title: string; file: string }) {
  const { t } = useLanguage();
  const [text, setText] = useState<string | null>(null);
  return (
    <details
      className="rounded-box border border-base-300 p-2"
      onToggle={(event) => {
        if (event.currentTarget.open && text === null) licenceText(file).then(setText, (error: unknown) => setText(String(error)));
      }}
    >
      <summary className="cursor-pointer font-medium">{title}</summary>
      <pre className="mt-2 whitespace-pre-wrap font-mono text-xs" lang="en" dir="ltr">
        {text ?? t(T.loadingText)}
      </pre>
    </details>
  );
}

function Support() {
  const { t } = useLanguage();
  const [before, after] = t(T.questions, { email: '\u0000' }).split('\u0000');
  return (
    <p>
      {before}
      <Link address={ABOUT_ADDRESSES.supportMail}>{ABOUT_ADDRESSES.supportMailShown}</Link>
      {after}
    </p>
  );
}

function Libraries() {
  const { t } = useLanguage();
  return (
    <div className="flex flex-col gap-3">
      <p>{t(T.librariesRight)}</p>
      <p>{t(T.librariesWhere, { path: '~/.vextrel/ffmpeg/ffmpeg' })}</p>
      <p>{t(T.librariesWhereWindows, { path: '.vextrel\\ffmpeg\\ffmpeg.exe' })}</p>
      <ol className="ml-5 list-decimal">
        <li>{t(T.librariesStepQuit)}</li>
        <li>{t(T.librariesStepReplace)}</li>
        <li>{t(T.librariesStepStart)}</li>
      </ol>
      <Support />
      <p className="opacity-70">{t(T.signatures)}</p>
    </div>
  );
}

function Tools() {
  const { t } = useLanguage();
  return (
    <div className="flex flex-col gap-3">
      <p>{t(T.toolsIntro)}</p>
      <ol className="ml-5 list-decimal">
        <li>{t(T.toolsStandard)}</li>
        <li>{t(T.toolsFolder, { path: '~/.vextrel/' })}</li>
        <li>{t(T.toolsCustom)}</li>
      </ol>
      <Support />
    </div>
  );
}

/** "About": opens the notice, from which the licence texts and the two help pages open. */
export function AboutButton() {
  const { t } = useLanguage();
  const [shown, setShown] = useState<Shown>(null);
  const close = () => setShown(null);
  const back = () => setShown('notice');
  return (
    <>
      <button type="button" className="btn btn-sm" onClick={() => setShown('notice')}>
        {t(T.about)}
      </button>
      {shown === 'notice' && (
        <Modal title={t(T.about)} onClose={close} testId="about-notice">
          <Notice onShow={setShown} />
        </Modal>
      )}
      {shown === 'licenses' && (
        <Modal title={t(T.licenceTitle)} onClose={back} testId="about-licenses">
          <div className="flex flex-col gap-2">
            {LICENCE_ENTRIES.map((entry) => (
              <LicenceItem key={entry.file} title={entry.title} file={entry.file} />
            ))}
          </div>
        </Modal>
      )}
      {shown === 'libraries' && (
        <Modal title={t(T.replaceLibraries)} onClose={back} testId="about-libraries">
          <Libraries />
        </Modal>
      )}
      {shown === 'tools' && (
        <Modal title={t(T.replaceTools)} onClose={back} testId="about-tools">
          <Tools />
        </Modal>
      )}
    </>
  );
}

/** The footer link to the issue tracker, opened in the system's browser. */
export function ReportIssueLink() {
  const { t } = useLanguage();
  return <Link address={ABOUT_ADDRESSES.issueTracker}>{t(T.reportIssue)}</Link>;
}

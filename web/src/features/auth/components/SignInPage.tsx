import { useCallback, useEffect, useRef, useState } from 'react';
import { Navigate, useNavigate, useSearchParams } from 'react-router';
import { API_BASE, PRIVACY_URL, SUPPORT_URL } from '../../../lib/config';
import { clientKind, isInDesktopShell, openExternal } from '../../../lib/native/bridge';
import { fetchAvailability, type SignInAvailability } from '../../../lib/session/availability';
import {
  SIGN_IN_FAILED,
  SIGN_IN_TIMEOUT,
  SIGN_IN_TIMEOUT_MS,
  WEBMAIL_MESSAGE,
  callbackErrorMessage,
  deletePending,
  exchangeCode,
  readPending,
  runDesktopSignIn,
  subscribeCallbacks,
} from '../../../lib/session/desktopSignIn';
import { useSession } from '../../../lib/session/useSession';
import { sanitiseFrom } from '../../../lib/navigation';
import { useUpdater } from '../../../hooks/useUpdater';
import { UpdateLink, UpdatePrompt } from '../../../components/UpdatePrompt';
import { Wordmark } from '../../../components/Wordmark';
import { rememberReturnPath } from '../returnPath';
import { LiveClock } from './LiveClock';
import { FormError } from '../../../components/FormError';
import { OfflineBanner } from '../../../components/OfflineBanner';
import './signin.css';

export const BROWSER_START = '/api/auth/smartsheet/start?region=us';

function absoluteBase(): string {
  if (/^https?:\/\//i.test(API_BASE)) return API_BASE;
  return new URL(API_BASE, window.location.origin).toString().replace(/\/+$/, '');
}

function queryError(value: string | null): string | null {
  if (value === 'webmail') return WEBMAIL_MESSAGE;
  if (value === 'smartsheet') return SIGN_IN_FAILED;
  return null;
}

export function SignInPage() {
  const desktop = isInDesktopShell();
  const kind = clientKind();
  const session = useSession();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const [availability, setAvailability] = useState<SignInAvailability | null>(null);
  const [attemptError, setAttemptError] = useState<string | null>(null);
  const [waiting, setWaiting] = useState(false);
  const [signingIn, setSigningIn] = useState(false);
  const attemptRef = useRef<AbortController | null>(null);
  const resumeRef = useRef<(() => void) | null>(null);
  const timerRef = useRef<number | null>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const updater = useUpdater();

  const stopTimer = useCallback(() => {
    if (timerRef.current !== null) window.clearTimeout(timerRef.current);
    timerRef.current = null;
  }, []);
  const endResume = useCallback(() => {
    resumeRef.current?.();
    resumeRef.current = null;
  }, []);
  const cancelAttempt = useCallback(() => {
    attemptRef.current?.abort();
    attemptRef.current = null;
  }, []);

  useEffect(() => {
    let live = true;
    fetchAvailability().then((value) => live && setAvailability(value));
    return () => {
      live = false;
    };
  }, []);

  // A web view reloaded while the system browser was open picks the attempt up again.
  useEffect(() => {
    if (!desktop) return;
    const pending = readPending();
    if (!pending) return;
    let live = true;
    setWaiting(true);
    // Any end of the resumed attempt leaves the waiting state, so the button is
    // usable again and the timer cannot later replace the message shown.
    const stopWaiting = (message: string | null) => {
      deletePending();
      stopTimer();
      endResume();
      setWaiting(false);
      if (message !== null) setAttemptError(message);
    };
    timerRef.current = window.setTimeout(() => stopWaiting(SIGN_IN_TIMEOUT), SIGN_IN_TIMEOUT_MS);
    subscribeCallbacks(kind, async (payload) => {
      const record = readPending();
      if (!record || !live) return;
      if (payload.error) {
        stopWaiting(callbackErrorMessage(payload.error, kind));
        return;
      }
      if (!payload.code) return;
      try {
        await exchangeCode(record.base, payload.code, record.verifier);
        stopWaiting(null);
        navigate('/track', { replace: true });
      } catch (error) {
        stopWaiting(error instanceof Error && error.message ? error.message : SIGN_IN_FAILED);
      }
    }).then(
      (stop) => {
        if (live) resumeRef.current = stop;
        else stop();
      },
      () => live && stopWaiting('Could not resume sign-in. Please try again.'),
    );
    return () => {
      live = false;
    };
  }, [desktop, kind, navigate, stopTimer, endResume]);

  useEffect(
    () => () => {
      cancelAttempt();
      endResume();
      stopTimer();
    },
    [cancelAttempt, endResume, stopTimer],
  );

  useEffect(() => {
    if (desktop) buttonRef.current?.focus();
  }, [desktop, availability]);

  const usAvailable = availability?.smartsheetRegions.includes('us') ?? false;
  const busy = signingIn || waiting;
  const disabled = busy || availability === null || !usAvailable;

  const startDesktop = () => {
    endResume();
    deletePending();
    setAttemptError(null);
    setWaiting(true);
    setSigningIn(true);
    cancelAttempt();
    stopTimer();
    const controller = new AbortController();
    attemptRef.current = controller;
    const finish = () => {
      stopTimer();
      setSigningIn(false);
      setWaiting(false);
    };
    timerRef.current = window.setTimeout(() => {
      controller.abort();
      deletePending();
      finish();
      setAttemptError(SIGN_IN_TIMEOUT);
    }, SIGN_IN_TIMEOUT_MS);
    runDesktopSignIn({
      base: absoluteBase(),
      kind,
      signal: controller.signal,
      open: openExternal,
      onSuccess: () => {
        finish();
        navigate('/track', { replace: true });
      },
      onError: (message) => {
        finish();
        setAttemptError(message);
      },
    }).catch((error: unknown) => {
      finish();
      setAttemptError(error instanceof Error && error.message ? error.message : SIGN_IN_FAILED);
    });
  };

  const cancelSignIn = () => {
    stopTimer();
    cancelAttempt();
    endResume();
    deletePending();
    setWaiting(false);
    setSigningIn(false);
    setAttemptError(null);
  };

  const startBrowser = () => {
    if (!usAvailable) return;
    setSigningIn(true);
    rememberReturnPath(params.get('from') ?? '/day');
    window.location.assign(BROWSER_START);
  };

  if (session && !desktop) return <Navigate to={sanitiseFrom(params.get('from'))} replace />;
  if (session && desktop) return <Navigate to="/track" replace />;

  const error = attemptError ?? queryError(params.get('error'));
  const notes: string[] = [];
  if (availability && !usAvailable) {
    notes.push(
      'Smartsheet US sign-in is currently unavailable. Please contact your organisation administrator.',
    );
  }
  if (availability && !availability.selfServeSignupEnabled) {
    notes.push(
      desktop
        ? 'Sign-in is limited to existing organisation accounts.'
        : "Quillet Time isn't publicly available yet. Sign-in is limited to existing accounts.",
    );
  }

  const button = (
    <button
      ref={buttonRef}
      type="button"
      className="button button-primary button-wide"
      disabled={disabled}
      onClick={desktop ? startDesktop : startBrowser}
    >
      {busy ? 'Signing in…' : 'Sign in with Smartsheet'}
    </button>
  );
  // A start-up restore that got no answer is retried; the page says so meanwhile.
  const errorBox = (
    <>
      <OfflineBanner />
      <FormError message={error} />
    </>
  );
  const noteList = notes.map((note) => (
    <p key={note} className="signin-note">
      {note}
    </p>
  ));

  if (desktop) {
    return (
      <main className="signin-compact">
        <div className="signin-card">
          <Wordmark size="large" />
          <h1 className="signin-compact-title">Sign in to track your time</h1>
          {errorBox}
          {button}
          {noteList}
          {waiting ? (
            <div role="status" className="signin-waiting">
              <p>Finish signing in in your browser, then return to Quillet Time.</p>
              <button type="button" className="button" onClick={cancelSignIn}>
                Cancel sign-in
              </button>
            </div>
          ) : null}
          <p className="signin-links">
            <button
              type="button"
              className="link-button"
              onClick={() => void openExternal(PRIVACY_URL)}
            >
              Privacy policy
            </button>
            <button
              type="button"
              className="link-button"
              onClick={() => void openExternal(SUPPORT_URL)}
            >
              Support
            </button>
          </p>
          <UpdateLink controller={updater} />
        </div>
        <UpdatePrompt controller={updater} />
      </main>
    );
  }

  return (
    <main className="signin">
      <section className="signin-brand" aria-label="Quillet Time">
        <Wordmark size="large" />
        <LiveClock />
        <p className="signin-caption">Make every second count.</p>
      </section>
      <section className="signin-panel">
        <div className="signin-form">
          <h1>Welcome back</h1>
          <p className="signin-subtitle">Sign in to your account</p>
          {errorBox}
          {button}
          {noteList}
        </div>
      </section>
    </main>
  );
}

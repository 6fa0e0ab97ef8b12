import { downloadPercent, type UpdateController } from '../lib/native/updater';
import { Modal } from './Modal';
import { useUpdaterSnapshot } from '../hooks/useUpdater';

/** The modal that offers, postpones and shows the progress of an update. */
export function UpdatePrompt({ controller }: { controller: UpdateController | null }) {
  const { state, promptOpen } = useUpdaterSnapshot(controller);
  if (!controller || !promptOpen) return null;
  const notNow = () => controller.notNow();

  if (state.kind === 'downloading') {
    const percent = downloadPercent(state.downloaded, state.total);
    return (
      <Modal title="Update available" onClose={() => undefined} onEscape={() => false} size="small">
        <p>Updating{state.version ? ` to ${state.version}` : ''}…</p>
        <progress aria-label="Update download progress" max={100} value={percent} />
        <p>{percent}% — the app will restart automatically.</p>
      </Modal>
    );
  }
  if (state.kind === 'error') {
    return (
      <Modal title="Update available" onClose={notNow} size="small">
        <p role="alert">{state.message || 'The update failed to install.'}</p>
        <div className="modal-actions">
          <button
            type="button"
            className="button button-primary"
            onClick={() => void controller.install()}
          >
            Try again
          </button>
          <button
            type="button"
            className="button"
            data-autofocus
            onClick={() => controller.later()}
          >
            Later
          </button>
          <button type="button" className="button button-quiet" onClick={notNow}>
            Not now
          </button>
        </div>
      </Modal>
    );
  }
  if (state.kind !== 'available') return null;
  return (
    <Modal title="Update available" onClose={notNow} size="small">
      <p>
        A new version{state.version ? ` (${state.version})` : ''} of Quillet Time is ready to
        install.
      </p>
      <div className="modal-actions modal-actions-stacked">
        <button
          type="button"
          className="button button-primary"
          onClick={() => void controller.install()}
        >
          Update now
        </button>
        <p className="hint">Normally takes about 10 seconds.</p>
        <button type="button" className="button" data-autofocus onClick={() => controller.later()}>
          Later — auto-update in 10 hours
        </button>
        <button type="button" className="button button-quiet" onClick={notNow}>
          Not now
        </button>
      </div>
    </Modal>
  );
}

/** The one-line update link shown on the sign-in page and in the companion footer. */
export function UpdateLink({ controller }: { controller: UpdateController | null }) {
  const { state } = useUpdaterSnapshot(controller);
  if (!controller) return null;
  if (state.kind === 'available') {
    return (
      <button type="button" className="link-button" onClick={() => void controller.install()}>
        Update available
      </button>
    );
  }
  if (state.kind === 'downloading') {
    return <span role="status">Updating… {downloadPercent(state.downloaded, state.total)}%</span>;
  }
  if (state.kind === 'error') {
    return (
      <span>
        {state.message}{' '}
        <button type="button" className="link-button" onClick={() => void controller.install()}>
          Retry
        </button>
      </span>
    );
  }
  return null;
}

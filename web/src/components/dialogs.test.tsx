import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { lazy, Suspense, useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { ActionDialog, ConfirmDialog, SecretDialog } from './Dialogs';
import { Banner, TabBar } from './PageChrome';

function ConfirmHarness({ busy = false }: { busy?: boolean }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Delete project
      </button>
      {open ? (
        <ConfirmDialog
          title="Delete this project?"
          body="It cannot be undone."
          busy={busy}
          onCancel={() => setOpen(false)}
          onConfirm={() => setOpen(false)}
        />
      ) : null}
    </>
  );
}

function ConfirmHarnessOpen() {
  return (
    <ConfirmDialog
      title="Delete this project?"
      body="It cannot be undone."
      onCancel={() => undefined}
      onConfirm={() => undefined}
    />
  );
}

describe('modal dialogs', () => {
  it('focuses cancel, keeps Tab inside, closes on Escape and returns focus', async () => {
    const user = userEvent.setup();
    render(<ConfirmHarness />);
    const opener = screen.getByRole('button', { name: 'Delete project' });
    await user.click(opener);
    const dialog = screen.getByRole('dialog', { name: 'Delete this project?' });
    expect(dialog).toHaveAccessibleDescription('It cannot be undone.');
    expect(screen.getByRole('button', { name: 'Cancel' })).toHaveFocus();
    expect(document.body.style.overflow).toBe('hidden');
    await user.tab();
    expect(screen.getByRole('button', { name: 'Delete' })).toHaveFocus();
    await user.tab();
    expect(screen.getByRole('button', { name: 'Cancel' })).toHaveFocus();
    await user.tab({ shift: true });
    expect(screen.getByRole('button', { name: 'Delete' })).toHaveFocus();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(opener).toHaveFocus();
    expect(document.body.style.overflow).toBe('');
  });

  it('has focus inside the moment it appears when its module arrives after it was asked for', async () => {
    let arrive: () => void = () => undefined;
    const module = new Promise<{ default: () => React.JSX.Element }>((resolve) => {
      arrive = () => resolve({ default: () => <ConfirmHarnessOpen /> });
    });
    const LateDialog = lazy(() => module);
    const user = userEvent.setup();
    function Opener() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button type="button" onClick={() => setOpen(true)}>
            Open later
          </button>
          {open ? (
            <Suspense fallback={null}>
              <LateDialog />
            </Suspense>
          ) : null}
        </>
      );
    }
    render(<Opener />);
    await user.click(screen.getByRole('button', { name: 'Open later' }));
    // Record where focus is at the first sight of the dialog: the observer runs right after
    // the commit that adds it, before any later task could move focus.
    let focusAtFirstSight: Element | null | undefined;
    const observer = new MutationObserver(() => {
      if (focusAtFirstSight !== undefined) return;
      const cancel = screen.queryByRole('button', { name: 'Cancel' });
      if (cancel)
        focusAtFirstSight = cancel === document.activeElement ? cancel : document.activeElement;
    });
    observer.observe(document.body, { childList: true, subtree: true });
    arrive();
    const cancel = await screen.findByRole('button', { name: 'Cancel' });
    observer.disconnect();
    expect(focusAtFirstSight).toBe(cancel);
  });

  it('closes on a backdrop click but not on a click inside', async () => {
    const user = userEvent.setup();
    render(<ConfirmHarness />);
    await user.click(screen.getByRole('button', { name: 'Delete project' }));
    await user.click(screen.getByText('It cannot be undone.'));
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    await user.click(screen.getByRole('dialog').parentElement!);
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });

  it('shows a busy confirmation as disabled "Working…"', async () => {
    const user = userEvent.setup();
    render(<ConfirmHarness busy />);
    await user.click(screen.getByRole('button', { name: 'Delete project' }));
    expect(screen.getByRole('button', { name: 'Working…' })).toBeDisabled();
  });

  it('keeps the action disabled while its input is blank', async () => {
    const user = userEvent.setup();
    const onConfirm = vi.fn();
    render(
      <ActionDialog
        title="Reject timesheet"
        inputLabel="Reason"
        confirmLabel="Reject"
        onCancel={vi.fn()}
        onConfirm={onConfirm}
      />,
    );
    const confirm = screen.getByRole('button', { name: 'Reject' });
    expect(confirm).toBeDisabled();
    await user.type(screen.getByLabelText('Reason'), '   ');
    expect(confirm).toBeDisabled();
    await user.type(screen.getByLabelText('Reason'), 'Missing Friday');
    await user.click(confirm);
    expect(onConfirm).toHaveBeenCalledWith('   Missing Friday');
  });

  it('copies a one-time secret or explains how to copy it by hand', async () => {
    const user = userEvent.setup();
    const { unmount } = render(
      <SecretDialog title="Webhook secret" value="s3cret" onDone={vi.fn()} />,
    );
    await user.click(screen.getByRole('button', { name: 'Copy to clipboard' }));
    expect(await navigator.clipboard.readText()).toBe('s3cret');
    expect(screen.getByRole('button', { name: 'Copied' })).toBeInTheDocument();
    unmount();
    vi.spyOn(navigator.clipboard, 'writeText').mockRejectedValue(new Error('denied'));
    render(<SecretDialog title="Webhook secret" value="s3cret" onDone={vi.fn()} />);
    await user.click(screen.getByRole('button', { name: 'Copy to clipboard' }));
    expect(screen.getByRole('alert')).toHaveTextContent(
      'Automatic copy was unavailable. Select the value above and copy it manually.',
    );
  });
});

describe('page chrome', () => {
  it('announces urgent banners as alerts and others as status', () => {
    render(
      <>
        <Banner variant="warning">Careful</Banner>
        <Banner variant="success">Saved</Banner>
      </>,
    );
    expect(screen.getByRole('alert')).toHaveTextContent('Careful');
    expect(screen.getByRole('status')).toHaveTextContent('Saved');
  });

  it('moves between enabled tabs with arrows, Home and End', async () => {
    const user = userEvent.setup();
    function Tabs() {
      const [active, setActive] = useState('a');
      return (
        <TabBar
          label="Sections"
          active={active}
          onChange={setActive}
          tabs={[
            { id: 'a', label: 'Alpha' },
            { id: 'b', label: 'Beta', disabled: true },
            { id: 'c', label: 'Gamma' },
          ]}
        />
      );
    }
    render(<Tabs />);
    await user.click(screen.getByRole('tab', { name: 'Alpha' }));
    await user.keyboard('{ArrowRight}');
    expect(screen.getByRole('tab', { name: 'Gamma' })).toHaveFocus();
    expect(screen.getByRole('tab', { name: 'Gamma' })).toHaveAttribute('aria-selected', 'true');
    await user.keyboard('{ArrowRight}');
    expect(screen.getByRole('tab', { name: 'Alpha' })).toHaveFocus();
    await user.keyboard('{End}');
    expect(screen.getByRole('tab', { name: 'Gamma' })).toHaveFocus();
    await user.keyboard('{ArrowUp}');
    expect(screen.getByRole('tab', { name: 'Alpha' })).toHaveAttribute('aria-selected', 'true');
  });
});

import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useRef, useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { FormError } from './FormError';
import { useConfirmedRemoval } from './useConfirmedRemoval';

function Harness({ remove }: { remove: (name: string) => Promise<unknown> }) {
  const [names, setNames] = useState(['Design', 'Build']);
  const [error, setError] = useState<string | null>(null);
  const heading = useRef<HTMLHeadingElement>(null);
  const removal = useConfirmedRemoval<string>({
    title: (name) => `Remove ${name}?`,
    body: 'History is kept.',
    confirmLabel: 'Remove activity',
    fallback: 'Failed to remove allocation',
    remove: (name) =>
      remove(name).then(() => setNames((current) => current.filter((item) => item !== name))),
    setError,
    focusAfter: heading,
  });
  return (
    <section>
      <h2 ref={heading} tabIndex={-1}>
        Activities
      </h2>
      <ul>
        {names.map((name) => (
          <li key={name}>
            {name}
            <button type="button" onClick={() => removal.ask(name)}>
              Remove {name}
            </button>
          </li>
        ))}
      </ul>
      <FormError message={error} />
      {removal.dialog}
    </section>
  );
}

describe('confirmed removal', () => {
  it.each([
    {
      outcome: 'success',
      remove: () => Promise.resolve(),
      kept: false,
      message: null,
    },
    {
      outcome: 'a refusal with a message',
      remove: () => Promise.reject(new Error('Design has time entries on invoices')),
      kept: true,
      message: 'Design has time entries on invoices',
    },
    {
      outcome: 'a refusal without a message',
      remove: () => Promise.reject(new Error('')),
      kept: true,
      message: 'Failed to remove allocation',
    },
  ])('after $outcome closes the dialog, shows the result and puts focus back', async (row) => {
    const user = userEvent.setup();
    const remove = vi.fn(row.remove);
    render(<Harness remove={remove} />);
    const opener = screen.getByRole('button', { name: 'Remove Design' });
    await user.click(opener);
    const dialog = screen.getByRole('dialog', { name: 'Remove Design?' });
    expect(dialog).toHaveAccessibleDescription('History is kept.');
    await user.click(within(dialog).getByRole('button', { name: 'Remove activity' }));

    expect(await screen.findByRole('heading', { name: 'Activities' })).toBeInTheDocument();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(remove).toHaveBeenCalledWith('Design');
    if (row.kept) {
      expect(opener).toBeInTheDocument();
      expect(opener).toHaveFocus();
      expect(screen.getByRole('alert')).toHaveTextContent(row.message ?? '');
    } else {
      expect(screen.queryByRole('button', { name: 'Remove Design' })).toBeNull();
      expect(screen.getByRole('heading', { name: 'Activities' })).toHaveFocus();
      expect(screen.queryByRole('alert')).toBeNull();
    }
  });

  it('shows the busy label while removing and ignores Escape until the answer', async () => {
    const user = userEvent.setup();
    let finish = () => {};
    const remove = vi.fn(
      () =>
        new Promise<void>((resolve) => {
          finish = resolve;
        }),
    );
    render(<Harness remove={remove} />);
    await user.click(screen.getByRole('button', { name: 'Remove Build' }));
    await user.click(screen.getByRole('button', { name: 'Remove activity' }));
    expect(screen.getByRole('button', { name: 'Working…' })).toBeDisabled();
    await user.keyboard('{Escape}');
    expect(screen.getByRole('dialog', { name: 'Remove Build?' })).toBeInTheDocument();
    finish();
    expect(await screen.findByText('Design')).toBeInTheDocument();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.queryByText('Build')).toBeNull();
  });

  it('cancelling removes nothing and returns focus to the row', async () => {
    const user = userEvent.setup();
    const remove = vi.fn(() => Promise.resolve());
    render(<Harness remove={remove} />);
    const opener = screen.getByRole('button', { name: 'Remove Build' });
    await user.click(opener);
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(remove).not.toHaveBeenCalled();
    expect(opener).toHaveFocus();
  });
});

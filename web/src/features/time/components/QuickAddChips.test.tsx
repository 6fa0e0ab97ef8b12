import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { buildQuickAddChips } from '../rules';
import { QuickAddChips } from './QuickAddChips';

const recents = ['Alpha', 'Beta', 'Gamma'].map((name) => ({
  projectId: name,
  projectName: name,
  phaseId: null,
  phaseName: null,
  taskId: 't',
  taskName: 'Build',
  billable: true,
}));

describe('quick-add chip strip', () => {
  it('fires the numbered chip from the keyboard, but not while typing', async () => {
    const onChip = vi.fn();
    render(
      <>
        <label>
          Notes
          <input />
        </label>
        <QuickAddChips chips={buildQuickAddChips([], recents)} onChip={onChip} />
      </>,
    );
    await userEvent.keyboard('3');
    expect(onChip).toHaveBeenLastCalledWith(expect.objectContaining({ projectName: 'Gamma' }));

    await userEvent.click(screen.getByRole('textbox', { name: 'Notes' }));
    await userEvent.keyboard('3');
    expect(screen.getByRole('textbox', { name: 'Notes' })).toHaveValue('3');
    await userEvent.keyboard('{Control>}2{/Control}');
    expect(onChip).toHaveBeenCalledTimes(1);

    await userEvent.click(screen.getByRole('button', { name: /Alpha · Build/ }));
    expect(onChip).toHaveBeenLastCalledWith(expect.objectContaining({ projectName: 'Alpha' }));
  });

  it('renders nothing without chips or a save handler, and offers saving when given one', () => {
    const { container, rerender } = render(<QuickAddChips chips={[]} onChip={() => undefined} />);
    expect(container).toBeEmptyDOMElement();
    rerender(
      <QuickAddChips chips={[]} onChip={() => undefined} onSaveFavourite={() => undefined} />,
    );
    // The accessible name is the visible text, as speech input and the quoted hint need.
    const save = screen.getByRole('button', { name: 'Save as favourite' });
    expect(save).toBeDisabled();
    expect(save).toHaveAccessibleDescription('Save the current selection as a favourite');
  });
});

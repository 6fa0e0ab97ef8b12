import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import type { CommercialScope } from '../../phases/api/commercialScopes';
import { json, mockService, storeSession } from '../../../test/fetch';
import { renderAt } from '../../../test/render';
import {
  initialPricingDraft,
  PhasePricingEditor,
  pricingTerms,
  termsStart,
  type PricingDraft,
} from './PhasePricingEditor';
import { ProjectPhasesEditor } from './ProjectPhasesEditor';

const NOW = new Date('2026-03-05T10:00:00.000Z');

const PROJECT = {
  id: 'p1',
  name: 'Website',
  clientId: 'c1',
  type: 'tm',
  billBy: 'project',
  hourlyRateMinor: 15000,
  effectiveCurrency: 'eur',
};

const INHERITING: CommercialScope = {
  id: 'sc-a',
  phaseId: 'ph-a',
  pricingInheritance: 'inherit',
  pricingModel: 'time_and_materials',
  billBy: 'project',
  invoiceBy: 'actuals',
  fixedFeeMinor: null,
  hourlyRateMinor: null,
  currency: null,
  effectiveFrom: null,
};

const FIXED: CommercialScope = {
  id: 'sc-b',
  phaseId: 'ph-b',
  pricingInheritance: 'override',
  pricingModel: 'fixed_fee',
  billBy: 'none',
  invoiceBy: 'milestones',
  fixedFeeMinor: 250000,
  hourlyRateMinor: null,
  currency: null,
  effectiveFrom: '2026-03-01T09:00:00.000Z',
};

describe('phase pricing checks', () => {
  const cases: {
    name: string;
    scope: CommercialScope | undefined;
    clientId: string | null;
    model: string;
    amount?: string;
    message: string;
  }[] = [
    {
      name: 'a scope that has not loaded, before anything else',
      scope: undefined,
      clientId: null,
      model: 'Fixed fee',
      message: 'Commercial setup is still loading for this phase. Try again.',
    },
    {
      name: 'a project without a client, before the amounts',
      scope: INHERITING,
      clientId: null,
      model: 'Fixed fee',
      message: 'Assign a client before configuring commercial terms.',
    },
    {
      name: 'a missing fee',
      scope: INHERITING,
      clientId: 'c1',
      model: 'Fixed fee',
      message: 'Enter the fixed fee for this phase.',
    },
    {
      name: 'a negative fee',
      scope: INHERITING,
      clientId: 'c1',
      model: 'Fixed fee',
      amount: '-5',
      message: 'Enter the fixed fee for this phase.',
    },
    {
      name: 'a fee that is not a number',
      scope: INHERITING,
      clientId: 'c1',
      model: 'Fixed fee',
      amount: '12a',
      message: 'Enter the fixed fee for this phase.',
    },
    {
      name: 'a missing phase rate',
      scope: INHERITING,
      clientId: 'c1',
      model: 'Time & materials',
      message: 'Enter the hourly rate for this phase.',
    },
    {
      name: 'a phase rate that is not a number',
      scope: INHERITING,
      clientId: 'c1',
      model: 'Time & materials',
      amount: 'ten',
      message: 'Enter the hourly rate for this phase.',
    },
  ];

  it.each(cases)('refuses $name', async ({ scope, clientId, model, amount, message }) => {
    storeSession();
    const save = vi.fn(() => Promise.resolve({}));
    const user = userEvent.setup({ delay: null });
    renderAt(
      '/projects/p1',
      <PhasePricingEditor
        phase={{ id: 'ph-a', name: 'Discovery' }}
        project={{ ...PROJECT, clientId }}
        scope={scope}
        now={() => NOW}
        save={save}
        onSaved={() => {}}
        onCancel={() => {}}
      />,
    );
    await user.selectOptions(
      screen.getByRole('combobox', { name: 'Pricing' }),
      screen.getByRole('option', { name: model }),
    );
    const field = screen.getByRole('textbox', { name: /^(Fixed fee|Hourly rate) \(EUR\)$/ });
    if (amount) await user.type(field, amount);
    await user.click(screen.getByRole('button', { name: 'Save pricing' }));
    expect(screen.getByRole('alert')).toHaveTextContent(message);
    expect(save).not.toHaveBeenCalled();
    if (amount) expect(field).toHaveValue(amount);
  });

  it('needs no phase rate when time is charged at activity or person rates', async () => {
    storeSession();
    const save = vi.fn(() => Promise.resolve({}));
    const user = userEvent.setup({ delay: null });
    renderAt(
      '/projects/p1',
      <PhasePricingEditor
        phase={{ id: 'ph-a', name: 'Discovery' }}
        project={PROJECT}
        scope={INHERITING}
        now={() => NOW}
        save={save}
        onSaved={() => {}}
        onCancel={() => {}}
      />,
    );
    await user.selectOptions(
      screen.getByRole('combobox', { name: 'Pricing' }),
      screen.getByRole('option', { name: 'Time & materials' }),
    );
    await user.selectOptions(
      screen.getByRole('combobox', { name: 'Rate source' }),
      screen.getByRole('option', { name: 'Person rates' }),
    );
    expect(screen.queryByRole('textbox', { name: /Hourly rate/ })).toBeNull();
    expect(screen.getByRole('combobox', { name: 'Invoice by' })).toHaveDisplayValue('Actual time');
    await user.click(screen.getByRole('button', { name: 'Save pricing' }));
    expect(save).toHaveBeenCalledWith('c1', {
      scopeId: 'sc-a',
      effectiveFrom: '2026-03-05T10:00:00.000Z',
      currency: null,
      setupState: 'active',
      pricingModel: 'time_and_materials',
      billBy: 'people',
      invoiceBy: 'actuals',
      fixedFeeMinor: null,
      hourlyRateMinor: null,
    });
  });
});

describe('phase pricing terms', () => {
  it.each([
    ['no terms yet', null, '2026-03-05T10:00:00.000Z'],
    ['terms from the past', '2026-03-01T09:00:00.000Z', '2026-03-05T10:00:00.000Z'],
    ['terms set at this very instant', '2026-03-05T10:00:00.000Z', '2026-03-05T10:00:00.001Z'],
    ['terms set ahead of this clock', '2026-03-05T10:00:02.500Z', '2026-03-05T10:00:02.501Z'],
  ])('starts after %s', (_name, current, expected) => {
    expect(termsStart(current, NOW)).toBe(expected);
  });

  it('reads the initial values from the scope', () => {
    expect(initialPricingDraft(undefined)).toEqual({
      model: 'inherit',
      fee: '',
      rate: '',
      rateSource: 'project',
      invoiceBy: 'actuals',
    });
    expect(initialPricingDraft(FIXED)).toMatchObject({
      model: 'fixed_fee',
      fee: '2500',
      invoiceBy: 'milestones',
    });
    expect(
      initialPricingDraft({ ...FIXED, pricingModel: 'none', billBy: 'none', invoiceBy: null }),
    ).toMatchObject({ model: 'non_billable', rateSource: 'project', invoiceBy: 'actuals' });
    expect(
      initialPricingDraft({
        ...FIXED,
        pricingModel: 'time_and_materials',
        billBy: 'tasks',
        hourlyRateMinor: 9950,
      }),
    ).toMatchObject({ model: 'time_and_materials', rateSource: 'tasks', rate: '99.5' });
  });

  const draft = (change: Partial<PricingDraft>): PricingDraft => ({
    model: 'inherit',
    fee: '1200.50',
    rate: '95',
    rateSource: 'project',
    invoiceBy: 'none',
    ...change,
  });

  it.each<[string, Partial<PricingDraft>, Record<string, unknown>]>([
    [
      'the project default, dropping any amounts',
      { model: 'inherit' },
      { pricingModel: 'inherit', billBy: 'inherit', invoiceBy: 'inherit' },
    ],
    [
      'a fixed fee invoiced by actuals, as on completion',
      { model: 'fixed_fee', invoiceBy: 'actuals' },
      { pricingModel: 'fixed_fee', billBy: 'none', invoiceBy: 'completion', fixedFeeMinor: 120050 },
    ],
    [
      'a fixed fee invoiced upfront',
      { model: 'fixed_fee', invoiceBy: 'upfront' },
      { pricingModel: 'fixed_fee', billBy: 'none', invoiceBy: 'upfront', fixedFeeMinor: 120050 },
    ],
    [
      'time at the phase rate, invoiced by actuals',
      { model: 'time_and_materials' },
      {
        pricingModel: 'time_and_materials',
        billBy: 'project',
        invoiceBy: 'actuals',
        hourlyRateMinor: 9500,
      },
    ],
    [
      'time at activity rates, without the typed rate',
      { model: 'time_and_materials', rateSource: 'tasks', invoiceBy: 'actuals' },
      { pricingModel: 'time_and_materials', billBy: 'tasks', invoiceBy: 'actuals' },
    ],
    [
      'non-billable work',
      { model: 'non_billable', invoiceBy: 'completion' },
      { pricingModel: 'non_billable', billBy: 'none', invoiceBy: 'none' },
    ],
  ])('sends %s', (_name, change, expected) => {
    expect(pricingTerms(draft(change), FIXED, NOW)).toEqual({
      scopeId: 'sc-b',
      effectiveFrom: '2026-03-05T10:00:00.000Z',
      currency: null,
      setupState: 'active',
      fixedFeeMinor: null,
      hourlyRateMinor: null,
      ...expected,
    });
  });
});

describe('editing pricing in the project phases editor', () => {
  const PHASES = [
    { id: 'ph-a', name: 'Discovery', sortOrder: 0 },
    { id: 'ph-b', name: 'Build', sortOrder: 1 },
  ];

  function service(extra: Record<string, unknown> = {}) {
    const mock = mockService({
      'GET /projects/p1/phases': PHASES,
      'GET /phases/catalog': PHASES,
      'GET /projects/p1/commercial-scopes': [INHERITING, FIXED],
      ...extra,
    });
    const calls = (method: string, path: string) =>
      mock.calls.filter(
        (call) =>
          (call.init.method ?? 'GET') === method &&
          new URL(call.url).pathname.replace(/^\/api/, '') === path,
      );
    return { ...mock, calls };
  }

  it('opens with the phase’s terms, saves the change after them and reloads the scopes', async () => {
    storeSession();
    const { calls } = service({
      'POST /clients/c1/commercial-terms': () => json(FIXED, 201),
    });
    const user = userEvent.setup({ delay: null });
    // The clock lags the terms in force, so the new ones start a millisecond after them.
    const lagging = new Date('2026-03-01T08:00:00.000Z');
    renderAt('/projects/p1', <ProjectPhasesEditor project={PROJECT} now={() => lagging} />);
    const row = (await screen.findByRole('cell', { name: 'Build' })).closest('tr')!;
    expect(within(row).getByText('Fixed fee')).toBeInTheDocument();
    const edit = within(row).getByRole('button', { name: 'Edit pricing for Build' });
    await user.click(edit);

    const form = screen.getByRole('form', { name: 'Pricing for Build' });
    expect(within(form).getByRole('combobox', { name: 'Pricing' })).toHaveDisplayValue('Fixed fee');
    expect(within(form).getByRole('textbox', { name: 'Fixed fee (EUR)' })).toHaveValue('2500');
    expect(within(form).getByRole('combobox', { name: 'Invoice by' })).toHaveDisplayValue(
      'Milestones',
    );
    expect(within(form).getByRole('link', { name: 'Budget & billing' })).toHaveAttribute(
      'href',
      '/projects/p1?section=budget',
    );

    await user.selectOptions(
      within(form).getByRole('combobox', { name: 'Pricing' }),
      screen.getByRole('option', { name: 'Time & materials' }),
    );
    await user.type(within(form).getByRole('textbox', { name: 'Hourly rate (EUR)' }), '120.5');
    await user.click(within(form).getByRole('button', { name: 'Save pricing' }));

    await waitFor(() =>
      expect(screen.queryByRole('form', { name: 'Pricing for Build' })).toBeNull(),
    );
    const posts = calls('POST', '/clients/c1/commercial-terms');
    expect(posts.map((call) => JSON.parse(String(call.init.body)))).toEqual([
      {
        scopeId: 'sc-b',
        effectiveFrom: '2026-03-01T09:00:00.001Z',
        currency: null,
        setupState: 'active',
        pricingModel: 'time_and_materials',
        billBy: 'project',
        invoiceBy: 'actuals',
        fixedFeeMinor: null,
        hourlyRateMinor: 12050,
      },
    ]);
    await waitFor(() => expect(calls('GET', '/projects/p1/commercial-scopes')).toHaveLength(2));
    expect(edit).toHaveFocus();
  });

  it('shows the phase’s terms once the scopes arrive after the editor opened', async () => {
    storeSession();
    let answer: (response: Response) => void = () => {};
    const scopes = new Promise<Response>((resolve) => (answer = resolve));
    service({
      'GET /projects/p1/commercial-scopes': (() => scopes) as unknown as () => Response,
    });
    const user = userEvent.setup({ delay: null });
    renderAt('/projects/p1', <ProjectPhasesEditor project={PROJECT} now={() => NOW} />);
    await user.click(await screen.findByRole('button', { name: 'Edit pricing for Build' }));
    const form = screen.getByRole('form', { name: 'Pricing for Build' });
    await user.click(within(form).getByRole('button', { name: 'Save pricing' }));
    expect(within(form).getByRole('alert')).toHaveTextContent(
      'Commercial setup is still loading for this phase. Try again.',
    );
    answer(json([INHERITING, FIXED]));
    await waitFor(() =>
      expect(within(form).getByRole('combobox', { name: 'Pricing' })).toHaveDisplayValue(
        'Fixed fee',
      ),
    );
    expect(within(form).getByRole('textbox', { name: 'Fixed fee (EUR)' })).toHaveValue('2500');
  });

  it('keeps the typed pricing open when the service refuses it, so a retry can save it', async () => {
    storeSession();
    const answers = [
      json({ error: 'stale_terms', message: 'The phase’s pricing changed meanwhile.' }, 409),
      json(INHERITING, 201),
    ];
    service({ 'POST /clients/c1/commercial-terms': () => answers.shift()! });
    const user = userEvent.setup({ delay: null });
    renderAt('/projects/p1', <ProjectPhasesEditor project={PROJECT} now={() => NOW} />);
    await user.click(await screen.findByRole('button', { name: 'Edit pricing for Discovery' }));
    const form = screen.getByRole('form', { name: 'Pricing for Discovery' });
    expect(within(form).getByRole('combobox', { name: 'Pricing' })).toHaveDisplayValue(
      'Use project default',
    );
    await user.selectOptions(
      within(form).getByRole('combobox', { name: 'Pricing' }),
      screen.getByRole('option', { name: 'Fixed fee' }),
    );
    const fee = within(form).getByRole('textbox', { name: 'Fixed fee (EUR)' });
    await user.type(fee, '800');
    await user.click(within(form).getByRole('button', { name: 'Save pricing' }));
    expect(await within(form).findByRole('alert')).toHaveTextContent(
      'The phase’s pricing changed meanwhile.',
    );
    expect(fee).toHaveValue('800');
    await user.click(within(form).getByRole('button', { name: 'Save pricing' }));
    await waitFor(() =>
      expect(screen.queryByRole('form', { name: 'Pricing for Discovery' })).toBeNull(),
    );
  });

  it('closes the pricing of a phase that a refused reorder shows was removed', async () => {
    storeSession();
    const reads = [PHASES, [PHASES[0]!]];
    service({
      'GET /projects/p1/phases': () => json(reads.shift() ?? [PHASES[0]]),
      'POST /projects/p1/phases/reorder': () =>
        json({ error: 'CONFLICT', message: 'The phase order changed meanwhile.' }, 409),
    });
    const user = userEvent.setup({ delay: null });
    renderAt('/projects/p1', <ProjectPhasesEditor project={PROJECT} now={() => NOW} />);
    await user.click(await screen.findByRole('button', { name: 'Edit pricing for Build' }));
    expect(screen.getByRole('form', { name: 'Pricing for Build' })).toBeInTheDocument();

    const handle = screen.getByRole('button', { name: 'Reorder Discovery' });
    handle.focus();
    await user.keyboard(' ');
    await user.keyboard('{ArrowDown}');
    await user.keyboard(' ');

    expect(await screen.findByRole('alert')).toHaveTextContent(
      'The phase order changed meanwhile. The phase being priced was removed; its draft could not be applied.',
    );
    expect(screen.queryByRole('form', { name: 'Pricing for Build' })).toBeNull();
    expect(screen.queryByRole('cell', { name: 'Build' })).toBeNull();
  });
});

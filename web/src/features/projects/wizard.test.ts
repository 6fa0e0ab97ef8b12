import { describe, expect, it } from 'vitest';
import {
  duplicateDraftError,
  EMPTY_PROJECT_FORM,
  formCurrency,
  localMidnightIso,
  manualProjectPayload,
  newPhaseDraft,
  phaseBudgetSummary,
  phasesStepError,
  projectBudgetSummary,
  projectStepError,
  withPricingModel,
  type PhaseDraft,
  type ProjectForm,
  type WizardContext,
} from './wizard';

const context: WizardContext = {
  clientsOn: true,
  showBudget: true,
  budgetsOn: true,
  currency: 'EUR',
};
const valid: ProjectForm = { ...EMPTY_PROJECT_FORM, name: 'Website', clientId: 'c1' };

describe('project step checks, first failure wins', () => {
  it.each<[string, Partial<ProjectForm>, Partial<WizardContext>, string | null]>([
    ['a valid form', {}, {}, null],
    [
      'blank name (before the client check)',
      { name: '  ', clientId: '' },
      {},
      'Project name required.',
    ],
    ['no client at all', { clientId: '', newClientName: ' ' }, {}, 'Select or name a client.'],
    ['a new client name is enough', { clientId: '', newClientName: 'Acme' }, {}, null],
    ['clients off need no client', { clientId: '' }, { clientsOn: false }, null],
    [
      'bad T&M project rate',
      { type: 'tm', billBy: 'project', hourlyRate: '-5' },
      {},
      'Enter a valid project hourly rate.',
    ],
    [
      'empty T&M project rate is accepted',
      { type: 'tm', billBy: 'project', hourlyRate: '' },
      {},
      null,
    ],
    ['rate ignored for activity rates', { type: 'tm', billBy: 'tasks', hourlyRate: 'x' }, {}, null],
    ['bad fixed fee', { type: 'fixed', fee: 'abc' }, {}, 'Enter a valid fixed fee.'],
    [
      'bad budget amount',
      { budgetBy: 'project_hours', budgetAmount: '-1' },
      {},
      'Enter a valid project budget.',
    ],
    ['activity budgets have no amount', { budgetBy: 'task_hours', budgetAmount: 'x' }, {}, null],
    [
      'alert above 100',
      { budgetBy: 'project_fees', budgetAmount: '10', alertPct: '101' },
      {},
      'The project budget alert must be between 0 and 100%.',
    ],
    ['alert at 100', { budgetBy: 'project_fees', alertPct: '100' }, {}, null],
    ['alert ignored with no budget', { budgetBy: 'none', alertPct: '500' }, {}, null],
    [
      'budget fields hidden are not checked',
      { budgetBy: 'project_hours', budgetAmount: '-1' },
      { showBudget: false },
      null,
    ],
  ])('%s', (_name, patch, contextPatch, expected) => {
    expect(projectStepError({ ...valid, ...patch }, { ...context, ...contextPatch })).toBe(
      expected,
    );
  });
});

const draft = (patch: Partial<PhaseDraft>): PhaseDraft => ({
  ...newPhaseDraft('2026-03-02'),
  hourly_rate: '100',
  ...patch,
});

describe('phases step checks, first failure wins', () => {
  it.each<[string, Partial<PhaseDraft>[], Partial<WizardContext>, string | null]>([
    ['no phases', [], {}, null],
    ['valid phases', [{ name: 'Design' }, { name: 'Build' }], {}, null],
    ['unnamed phase by position', [{ name: 'Design' }, { name: ' ' }], {}, 'Phase 2 needs a name.'],
    [
      'names equal after trimming and case',
      [{ name: 'Design ' }, { name: 'design' }],
      {},
      'Phase names must be unique. “design” is repeated.',
    ],
    [
      'names equal after compatibility normalisation',
      [{ name: 'Design' }, { name: 'Ｄｅｓｉｇｎ' }],
      {},
      'Phase names must be unique. “Ｄｅｓｉｇｎ” is repeated.',
    ],
    [
      'no effective date',
      [{ name: 'Design', effective_from: '' }],
      {},
      'Design needs a commercial effective date.',
    ],
    [
      'T&M without a rate source',
      [{ name: 'Design', bill_by: 'none' }],
      {},
      'Design must use a phase, activity, or person rate.',
    ],
    [
      'T&M by phase rate needs the rate',
      [{ name: 'Design', hourly_rate: '' }],
      {},
      'Design needs a valid phase hourly rate.',
    ],
    [
      'T&M by activity rates may leave it empty',
      [{ name: 'Design', bill_by: 'tasks', hourly_rate: '' }],
      {},
      null,
    ],
    [
      'T&M by activity rates with a bad rate',
      [{ name: 'Design', bill_by: 'tasks', hourly_rate: '-1' }],
      {},
      'Design has an invalid hourly rate.',
    ],
    [
      'fixed fee missing',
      [{ name: 'Build', pricing_model: 'fixed_fee', bill_by: 'none', fixed_fee: '' }],
      {},
      'Build needs a valid fixed fee.',
    ],
    [
      'budget amount missing',
      [{ name: 'Build', has_budget: true, budget_amount: '' }],
      {},
      'Build needs a valid internal budget.',
    ],
    [
      'budget alert empty',
      [{ name: 'Build', has_budget: true, budget_amount: '5', budget_warning_percent: '' }],
      {},
      'Build budget alert must be between 0 and 100%.',
    ],
    [
      'no budget date',
      [{ name: 'Build', has_budget: true, budget_amount: '5', budget_effective_from: '' }],
      {},
      'Build needs a budget effective date.',
    ],
    [
      'money budget without a currency code',
      [{ name: 'Build', has_budget: true, budget_amount: '5', budget_measure: 'labour_cost' }],
      { currency: 'eur' },
      'Build needs a valid three-letter budget currency.',
    ],
    [
      'budgets off ignore the budget fields',
      [{ name: 'Build', has_budget: true, budget_amount: '' }],
      { budgetsOn: false },
      null,
    ],
  ])('%s', (_name, patches, contextPatch, expected) => {
    const phases = patches.map((patch) => draft(patch));
    expect(phasesStepError(valid, phases, { ...context, ...contextPatch })).toBe(expected);
  });

  it('runs the project checks first', () => {
    expect(phasesStepError({ ...valid, name: '' }, [draft({ name: '' })], context)).toBe(
      'Project name required.',
    );
  });

  it('accepts exactly 100 phases and refuses the 101st', () => {
    const phases = Array.from({ length: 101 }, (_, index) => draft({ name: `P${index}` }));
    expect(phasesStepError(valid, phases.slice(0, 100), context)).toBeNull();
    expect(phasesStepError(valid, phases, context)).toBe('A project can have at most 100 phases.');
  });

  it('refuses a catalog phase whose name a draft already has', () => {
    expect(duplicateDraftError([draft({ name: ' design ' })], 'Design')).toBe(
      'Phase names must be unique. “Design” is already in this project.',
    );
    expect(duplicateDraftError([draft({ name: 'Build' })], 'Design')).toBeNull();
  });

  it('resets the fields of the other model when the pricing model changes', () => {
    const fixed = withPricingModel(draft({ hourly_rate: '90' }), 'fixed_fee');
    expect(fixed).toMatchObject({ bill_by: 'none', invoice_by: 'completion', hourly_rate: '' });
    const back = withPricingModel({ ...fixed, fixed_fee: '500' }, 'time_and_materials');
    expect(back).toMatchObject({ bill_by: 'project', invoice_by: 'actuals', fixed_fee: '' });
  });
});

describe('the create payload', () => {
  it('converts amounts, keeps the delivery order and names a new client', () => {
    const form: ProjectForm = {
      ...EMPTY_PROJECT_FORM,
      name: '  Website  ',
      newClientName: ' Acme ',
      type: 'tm',
      billBy: 'project',
      hourlyRate: '',
      fee: '999',
      budgetBy: 'project_hours',
      budgetAmount: '10.5',
      alertPct: '',
      monthly: true,
    };
    const phases = [
      draft({ name: 'Build ', catalog_phase_id: 'cat-1', hourly_rate: '120.5' }),
      draft({
        ...withPricingModel(draft({}), 'fixed_fee'),
        name: 'Launch',
        fixed_fee: '2000',
        invoice_by: 'upfront',
        has_budget: true,
        budget_measure: 'labour_cost',
        budget_amount: '1500.25',
        budget_reset_period: 'monthly',
      }),
    ];
    const payload = manualProjectPayload(form, phases, context);
    expect(payload.project).toEqual({
      client_id: null,
      name: 'Website',
      type: 'tm',
      bill_by: 'project',
      hourly_rate_minor: null,
      fee_minor: null,
      budget_by: 'project_hours',
      budget_amount: 37800,
      budget_is_monthly: true,
      over_budget_pct: null,
    });
    expect(payload.client_name).toBe('Acme');
    expect(payload.phases).toEqual([
      {
        phase_id: 'cat-1',
        name: 'Build',
        pricing_model: 'time_and_materials',
        bill_by: 'project',
        invoice_by: 'actuals',
        effective_from: localMidnightIso('2026-03-02'),
        hourly_rate_minor: 12050,
        fixed_fee_minor: null,
        budget: null,
      },
      {
        name: 'Launch',
        pricing_model: 'fixed_fee',
        bill_by: 'none',
        invoice_by: 'upfront',
        effective_from: localMidnightIso('2026-03-02'),
        hourly_rate_minor: null,
        fixed_fee_minor: 200000,
        budget: {
          measure: 'labour_cost',
          amount: 150025,
          currency: 'EUR',
          warning_percent: 80,
          reset_period: 'monthly',
          effective_from: localMidnightIso('2026-03-02'),
        },
      },
    ]);
  });

  it.each<[string, Partial<ProjectForm>, Partial<WizardContext>, Record<string, unknown>]>([
    [
      'an existing client and a fixed fee',
      { clientId: 'c1', type: 'fixed', fee: '12.34' },
      {},
      { client_id: 'c1', fee_minor: 1234, hourly_rate_minor: null },
    ],
    ['clients off send no client', { clientId: 'c1' }, { clientsOn: false }, { client_id: null }],
    [
      'activity budgets send no amount',
      { budgetBy: 'task_fees', budgetAmount: '50', alertPct: '75' },
      {},
      { budget_amount: null, over_budget_pct: 75 },
    ],
    [
      'fee budgets in minor units',
      { budgetBy: 'project_fees', budgetAmount: '50' },
      {},
      { budget_amount: 5000 },
    ],
    [
      'no budget is never monthly',
      { budgetBy: 'none', monthly: true, alertPct: '80' },
      {},
      { budget_is_monthly: false, over_budget_pct: null, budget_amount: null },
    ],
  ])('%s', (_name, patch, contextPatch, expected) => {
    const payload = manualProjectPayload({ ...valid, ...patch }, [], {
      ...context,
      ...contextPatch,
    });
    expect(payload.project).toMatchObject(expected);
    expect('client_name' in payload).toBe(false);
  });

  it('takes a calendar date as local midnight', () => {
    expect(new Date(localMidnightIso('2026-03-02')).getTime()).toBe(new Date(2026, 2, 2).getTime());
  });
});

describe('form currency and review texts', () => {
  it.each<[boolean, { currency?: string | null } | undefined, string | null, string]>([
    [true, undefined, 'EUR', 'USD'],
    [true, { currency: 'gbp' }, 'EUR', 'GBP'],
    [true, { currency: null }, 'aud', 'AUD'],
    [false, undefined, 'nzd', 'NZD'],
    [false, undefined, null, 'USD'],
  ])('clients on %s, client %j, organisation %s → %s', (clientsOn, client, org, expected) => {
    expect(formCurrency(clientsOn, client, org)).toBe(expected);
  });

  it.each<[Partial<ProjectForm>, string]>([
    [{ budgetBy: 'none' }, 'No project budget'],
    [{ budgetBy: 'task_hours', monthly: true }, 'Per activity · Monthly'],
    [
      { budgetBy: 'person_hours', budgetAmount: '40', alertPct: '80' },
      'Per person · 40 hours · Alert at 80%',
    ],
    [{ budgetBy: 'project_fees', budgetAmount: '1000' }, 'Project total · $1,000.00'],
  ])('project budget %j reads %j', (patch, expected) => {
    expect(projectBudgetSummary({ ...valid, ...patch }, 'USD')).toBe(expected);
  });

  it('summarises a phase budget', () => {
    expect(phaseBudgetSummary(draft({}), 'USD')).toBe('No internal budget');
    expect(
      phaseBudgetSummary(
        draft({ has_budget: true, budget_amount: '12', budget_reset_period: 'monthly' }),
        'USD',
      ),
    ).toBe('12 hours · Effort hours · Alert at 80% · Monthly · Effective 2 Mar 2026');
  });
});

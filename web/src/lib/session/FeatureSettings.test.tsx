import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { featureSettingsQuery } from '../org/features';
import { featureSettings, json, mockService, storeSession } from '../../test/fetch';
import { withServiceData } from '../../test/query';
import { FeatureSettingsProvider, useFeatures } from './FeatureSettings';

function ReportsSwitch() {
  const { loading, enabled } = useFeatures();
  if (loading) return <p>Preparing…</p>;
  return <p>{enabled('reporting') ? 'Reports on' : 'Reports off'}</p>;
}

describe('feature settings provider', () => {
  it('takes the answer boot started, and reads again for each later mount', async () => {
    storeSession();
    let off = ['reporting'];
    const { calls } = mockService({
      'GET /orgs/me/features': () => json(featureSettings(off)),
    });
    const { client } = withServiceData(null);
    await client.prefetchQuery(featureSettingsQuery);
    const area = (
      <FeatureSettingsProvider>
        <ReportsSwitch />
      </FeatureSettingsProvider>
    );

    const first = render(withServiceData(area, client).ui);
    expect(screen.getByText('Reports off')).toBeInTheDocument();
    expect(client.isFetching()).toBe(0);
    first.unmount();
    expect(calls).toHaveLength(1);

    off = [];
    render(withServiceData(area, client).ui);
    expect(screen.getByText('Preparing…')).toBeInTheDocument();
    expect(await screen.findByText('Reports on')).toBeInTheDocument();
    expect(calls).toHaveLength(2);
  });
});

import { render } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router';
import type { ReactNode } from 'react';
import { withServiceData } from './query';

export function LocationProbe() {
  const location = useLocation();
  return <output data-testid="location">{`${location.pathname}${location.search}`}</output>;
}

/** Renders at a path with a fresh cache of service data, as a new page load would. */
export function renderAt(path: string, ui: ReactNode) {
  const { client, ui: wrapped } = withServiceData(
    <MemoryRouter initialEntries={[path]}>
      {ui}
      <LocationProbe />
    </MemoryRouter>,
  );
  return { ...render(wrapped), client };
}

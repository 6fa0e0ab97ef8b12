import type React from 'react';

// Inline editors save on Enter and give up on Escape, so keyboard users never need the buttons.
export function saveOrCancelOnKey(save: () => Promise<void> | void, cancel: () => void) {
  return (event: React.KeyboardEvent) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      void save();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      cancel();
    }
  };
}

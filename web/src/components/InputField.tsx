import type { InputHTMLAttributes } from 'react';

/** A text box with its visible label, the label naming the box for screen readers. */
export function InputField({
  label,
  ...input
}: { label: string } & InputHTMLAttributes<HTMLInputElement>) {
  return (
    <label className="field">
      <span className="field-label">{label}</span>
      <input {...input} />
    </label>
  );
}

import './wordmark.css';

export function Wordmark({ size = 'normal' }: { size?: 'normal' | 'large' }) {
  return (
    <span className={`wordmark wordmark-${size}`}>
      <svg aria-hidden viewBox="0 0 32 32" width="1.4em" height="1.4em" className="wordmark-mark">
        <circle cx="16" cy="16" r="13" fill="none" stroke="currentColor" strokeWidth="3" />
        <path
          d="M16 9v7l5 3"
          fill="none"
          stroke="currentColor"
          strokeWidth="3"
          strokeLinecap="round"
        />
      </svg>
      <span>Quillet Time</span>
    </span>
  );
}

import { useId, useState } from 'react';
import type { Project } from '../../projects/api/projects';

/** A search box over the projects with a keyboard-driven list. */
export function ProjectPicker({
  projects,
  value,
  onChange,
  disabled,
}: {
  projects: readonly Project[];
  value: string;
  onChange: (projectId: string) => void;
  disabled?: boolean;
}) {
  const id = useId();
  const chosen = projects.find((project) => project.id === value) ?? null;
  const [query, setQuery] = useState('');
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const matches = projects.filter((project) =>
    project.name.toLowerCase().includes(query.trim().toLowerCase()),
  );

  const pick = (project: Project) => {
    onChange(project.id);
    setQuery('');
    setOpen(false);
  };

  const onKeyDown = (event: React.KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      if (!open) setOpen(true);
      if (matches.length === 0) return;
      const step = event.key === 'ArrowDown' ? 1 : -1;
      setHighlight((current) => (current + step + matches.length) % matches.length);
    } else if (event.key === 'Enter') {
      if (!open) return;
      event.preventDefault();
      const project = matches[highlight];
      if (project) pick(project);
    } else if (event.key === 'Escape' && open) {
      event.preventDefault();
      event.stopPropagation();
      setOpen(false);
    }
  };

  return (
    <div className="field project-picker">
      <label htmlFor={`${id}-input`} className="field-label">
        Project
      </label>
      <input
        id={`${id}-input`}
        role="combobox"
        aria-expanded={open}
        aria-controls={`${id}-list`}
        aria-autocomplete="list"
        aria-activedescendant={open && matches[highlight] ? `${id}-${highlight}` : undefined}
        placeholder={chosen ? chosen.name : 'Search projects…'}
        value={open ? query : (chosen?.name ?? query)}
        disabled={disabled}
        onFocus={() => {
          setQuery('');
          setHighlight(0);
          setOpen(true);
        }}
        onBlur={() => setOpen(false)}
        onChange={(event) => {
          setQuery(event.target.value);
          setHighlight(0);
          setOpen(true);
        }}
        onKeyDown={onKeyDown}
      />
      {open ? (
        <ul id={`${id}-list`} role="listbox" aria-label="Projects" className="picker-list">
          {matches.length === 0 ? (
            <li className="picker-empty">No projects match.</li>
          ) : (
            matches.map((project, index) => (
              <li
                key={project.id}
                id={`${id}-${index}`}
                role="option"
                aria-selected={index === highlight}
                className={index === highlight ? 'is-highlighted' : undefined}
                // Picked on mouse down so the input's blur does not close the list first.
                onMouseDown={(event) => {
                  event.preventDefault();
                  pick(project);
                }}
              >
                {project.name}
              </li>
            ))
          )}
        </ul>
      ) : null}
    </div>
  );
}

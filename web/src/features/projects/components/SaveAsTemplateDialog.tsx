import { useState, type FormEvent } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { FormError } from '../../../components/FormError';
import { Modal } from '../../../components/Modal';
import { errorMessage } from '../../../lib/api/errors';
import { PROJECT_TEMPLATES_KEY } from '../api/projectTemplates';
import { templateFromProject, type TemplateVisibility } from '../api/templateFromProject';
import { VisibilityField } from './VisibilityField';

export function SaveAsTemplateDialog({
  project,
  canShare,
  onClose,
}: {
  project: { id: string; name: string };
  canShare: boolean;
  onClose: () => void;
}) {
  const queryClient = useQueryClient();
  const [name, setName] = useState(`${project.name} template`);
  const [description, setDescription] = useState('');
  const [visibility, setVisibility] = useState<TemplateVisibility>('personal');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (!name.trim()) return setError('Template name is required');
    setBusy(true);
    setError(null);
    try {
      await templateFromProject(project.id, {
        name: name.trim(),
        description: description.trim() || null,
        visibility,
      });
      await queryClient.invalidateQueries({ queryKey: PROJECT_TEMPLATES_KEY });
      onClose();
    } catch (failed) {
      setError(errorMessage(failed, 'Failed to save template'));
      setBusy(false);
    }
  };

  return (
    <Modal title="Save as template" onClose={onClose} onEscape={() => !busy}>
      <form noValidate onSubmit={(event) => void save(event)}>
        <p className="modal-body">
          Billing, budgets, phases and activity allocations will be included. Client, dates, people
          and project history will not be copied.
        </p>
        <label className="field">
          <span className="field-label">Template name</span>
          <input
            value={name}
            data-autofocus
            onChange={(event) => {
              setError(null);
              setName(event.target.value);
            }}
          />
        </label>
        <label className="field">
          <span className="field-label">Description</span>
          <textarea
            value={description}
            placeholder="When should this template be used?"
            onChange={(event) => setDescription(event.target.value)}
          />
        </label>
        <VisibilityField value={visibility} onChange={setVisibility} canShare={canShare} />
        <FormError message={error} />
        <div className="modal-actions">
          <button type="button" className="button" onClick={onClose} disabled={busy}>
            Cancel
          </button>
          <button type="submit" className="button button-primary" disabled={busy}>
            {busy ? 'Saving…' : 'Save template'}
          </button>
        </div>
      </form>
    </Modal>
  );
}

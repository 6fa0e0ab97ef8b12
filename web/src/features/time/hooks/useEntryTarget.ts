import { useState } from 'react';
import type { Activity } from '../../activities/api/tasks';
import type { WorkItem } from '../api/timeEntries';
import { workItemChoice } from '../rules';

export interface EntryTargetStart {
  projectId: string;
  phaseId: string;
  taskId: string;
  workItemId: string;
}

const NOTHING_CHOSEN: EntryTargetStart = { projectId: '', phaseId: '', taskId: '', workItemId: '' };

/**
 * Where a new entry's time goes: project, phase, activity and work item. A new project clears
 * the rest; a work item fills in its phase and the activity it implies.
 */
export function useEntryTarget(start: EntryTargetStart = NOTHING_CHOSEN) {
  const [projectId, setProjectId] = useState(start.projectId);
  const [phaseId, setPhaseId] = useState(start.phaseId);
  const [taskId, setTaskId] = useState(start.taskId);
  const [workItemId, setWorkItemId] = useState(start.workItemId);

  const chooseProject = (id: string) => {
    setProjectId(id);
    setWorkItemId('');
    setPhaseId('');
    setTaskId('');
  };

  const chooseWorkItem = (
    id: string,
    projectWorkItems: readonly WorkItem[],
    activities: readonly Pick<Activity, 'id' | 'isDefault'>[],
  ) => {
    setWorkItemId(id);
    const item = projectWorkItems.find((candidate) => candidate.id === id);
    if (!item) return;
    const choice = workItemChoice(item, activities);
    setPhaseId(choice.phaseId);
    if (choice.taskId) setTaskId(choice.taskId);
  };

  return {
    projectId,
    phaseId,
    taskId,
    workItemId,
    setProjectId,
    setPhaseId,
    setTaskId,
    setWorkItemId,
    chooseProject,
    chooseWorkItem,
  };
}

function [mine, holder, line] = run_hold(action, folder, mine)
%RUN_HOLD  One writer per folder: its hold taken, kept alive, taken over or freed.
%
%   [mine, holder, line] = run_hold('take', folder) takes folder's hold:
%   the folder folder/held, holding the line "HOST PID START SINCE MARK
%   BEAT" of its holder in holder.txt, made aside and renamed into place,
%   so that of two takers on one folder (NFS among the file systems) one
%   only wins.  mine is the mark to free it with: '' when this very
%   process holds it already (an outer call frees it), and when another
%   holds it, holder says who ("host H, process P, since T") and line is
%   its line as read (with its last beat, held/MARK.beat, after it), else
%   both are ''.  A holder on this host that is no
%   longer running (its process gone, or its number taken by a later
%   process) has its hold taken over.
%   [mine, holder] = run_hold('beat', folder) writes a new beat to
%   held/MARK.beat (holder.txt is written only when the hold is taken) when this
%   process holds folder (a holder on another host shows it is alive only
%   so), holder ''; else holder says who holds it now: a holder taken for
%   dead while it was stopped (a node cut off) learns so before it writes.
%   run_hold('take over', folder, line) removes the hold when its line is
%   still line (its holder taken for dead).
%   run_hold('free', folder, mine) frees a hold taken with mark mine.

% This file belongs to mex-functions: make_mex may write over it.

held = fullfile(folder, 'held');
holder = '';
line = '';
[host, pid, start] = me;
if strcmp(action, 'free')
  if ~isempty(mine) && strcmp(mark_of(read_holder(held)), mine)
    remove_hold(held);
  end
  return
end
if strcmp(action, 'take over')
  remove_dead(folder, held, mine);
  return
end
if strcmp(action, 'beat')
  mine = '';
  line = read_holder(held);
  words = word_list(line);
  holder = 'no run holds it now';
  % gibbs_run's workers write for the process that holds the folder, their
  % parent.
  ours = numel(words) >= 6 && (is_me(words, host, pid, start) || is_parent(words, host));
  if numel(words) >= 6 && ~ours
    holder = sprintf('host %s, process %s, since %s %s', words{1}, words{2}, words{4}, words{5});
  end
  if ours
    % The beat goes to a file of the holder's mark, never over holder.txt:
    % a holder stopped between reading its line and renewing it would
    % otherwise write its line back over the copy that has taken over.
    holder = '';
    [d, name] = fileparts(tempname);
    part = fullfile(held, [name '.part']);
    beat = fullfile(held, [words{6} '.beat']);
    ok = write_line(part, sprintf('%.0f', now * 86400e3));
    if ok && exist('OCTAVE_VERSION', 'builtin') ~= 0
      ok = feval('rename', part, beat) == 0;
    elseif ok
      ok = movefile(part, beat, 'f');
    end
    if ~ok && exist(part, 'file')
      delete(part);
    end
  end
  return
end
mine = sprintf('%.0f-%.0f', now * 86400e3, 1e9 * rand);
mine_line = holder_line(host, sprintf('%d', pid), start, datestr(now, 31), mine);
% Each look that finds the hold in passing (being made, freed or taken
% over by another process) is followed by another, a moment later, up to
% 50: a process that died between the steps leaves it to be named.
for tries = 1:50
  if put_holder(folder, held, mine_line)
    holder = '';
    line = '';
    return
  end
  line = read_holder(held);
  words = word_list(line);
  if numel(words) < 6
    holder = sprintf('unknown, its %s being written', held);
  elseif is_me(words, host, pid, start)
    mine = '';
    holder = '';
    line = '';
    return
  else
    holder = sprintf('host %s, process %s, since %s %s', words{1}, words{2}, words{4}, words{5});
    if ~strcmp(words{1}, host) || running(words{2}, words{3})
      mine = '';
      return
    end
    if remove_dead(folder, held, line)
      continue
    end
  end
  pause(0.1);
end
mine = '';


function yes = is_parent(words, host)
yes = 0;
if exist('OCTAVE_VERSION', 'builtin') ~= 0
  parent = sprintf('%d', feval('getppid'));
  yes = strcmp(words{1}, host) && strcmp(words{2}, parent) && strcmp(words{3}, start_of(parent));
end


function yes = is_me(words, host, pid, start)
yes = strcmp(words{1}, host) && strcmp(words{2}, sprintf('%d', pid)) && strcmp(words{3}, start);


function line = holder_line(host, pid, start, since, mark)
% The beat is the holder's own clock in milliseconds: another host only
% sees that it changes.
line = sprintf('%s %s %s %s %s %.0f', host, pid, start, since, mark, now * 86400e3);


function removed = remove_dead(folder, held, line)
% Of the processes that take a holder for dead, the one that makes the
% folder named by its mark removes its hold, if it is still that line;
% the rest look again.
removed = 0;
gone = fullfile(folder, ['held.' mark_of(line) '.gone']);
if ~isempty(mark_of(line)) && mkdir_new(gone)
  if strcmp(read_holder(held), line)
    remove_hold(held);
  end
  rmdir(gone);
  removed = 1;
end


function remove_hold(held)
% A holder killed while it renewed its line leaves that line's aside
% file in the folder too.
if ~isempty(dir(fullfile(held, '*.part')))
  delete(fullfile(held, '*.part'));
end
if ~isempty(dir(fullfile(held, '*.beat')))
  delete(fullfile(held, '*.beat'));
end
delete(fullfile(held, 'holder.txt'));
rmdir(held);


function ok = put_holder(folder, held, line)
octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
if octave
  % Made whole aside, then renamed: rename does not replace a folder that
  % holds a file, so a hold once in place stays its holder's.
  [d, name] = fileparts(tempname);
  aside = fullfile(folder, ['held.' name '.part']);
  ok = mkdir_new(aside) && write_line(fullfile(aside, 'holder.txt'), line);
  if ok
    ok = feval('rename', aside, held) == 0;
  end
  if ~ok && exist(aside, 'dir')
    if exist(fullfile(aside, 'holder.txt'), 'file')
      delete(fullfile(aside, 'holder.txt'));
    end
    rmdir(aside);
  end
else
  ok = mkdir_new(held) && write_line(fullfile(held, 'holder.txt'), line);
end


function ok = mkdir_new(name)
% mkdir reports success for a folder that is there already.
ok = 0;
if ~exist(name, 'dir')
  [made, msg, id] = mkdir(name);
  ok = made && isempty(msg);
end


function ok = write_line(file, line)
% Read back, as a full disk may take the line without a word.
fid = fopen(file, 'w');
ok = fid >= 0;
if ok
  count = fprintf(fid, '%s\n', line);
  ok = (fclose(fid) == 0) && count == numel(line) + 1;
end
ok = ok && strcmp(read_line(file), line);


function line = read_holder(held)
% The holder's line, and the last beat of its mark after it.
line = read_line(fullfile(held, 'holder.txt'));
words = word_list(line);
if numel(words) >= 6
  beat = read_line(fullfile(held, [words{6} '.beat']));
  if ~isempty(beat)
    line = [line ' ' beat];
  end
end


function line = read_line(file)
line = '';
fid = fopen(file, 'r');
if fid >= 0
  got = fgetl(fid);
  fclose(fid);
  if ischar(got)
    line = got;
  end
end


function words = word_list(line)
% In one call: a hold is looked at with every file its run writes.
words = regexp(line, '\S+', 'match');


function m = mark_of(line)
words = word_list(line);
m = '';
if numel(words) >= 6
  m = words{6};
end


function [host, pid, start] = me
% The process, and its start in ticks after boot, which a later process
% given the same number does not share.
if exist('OCTAVE_VERSION', 'builtin') ~= 0
  host = feval('gethostname');
  pid = feval('getpid');
else
  [status, host] = system('hostname');
  host = strtrim(host);
  pid = feature('getpid');
end
start = start_of(sprintf('%d', pid));


function start = start_of(pid)
% Field 22 of /proc/PID/stat, after the name in brackets, which may hold
% blanks; '-' where the system has no /proc.
start = '-';
fid = fopen(['/proc/' pid '/stat'], 'r');
if fid < 0
  return
end
line = fgetl(fid);
fclose(fid);
if ischar(line)
  at = max(strfind(line, ')'));
  words = word_list(line(at + 1:end));
  if numel(words) >= 20
    start = words{20};
  end
end


function yes = running(pid, start)
% Proven dead only where /proc shows it: no such process, or another one.
yes = 1;
if exist('/proc/self/stat', 'file')
  now_start = start_of(pid);
  yes = ~strcmp(now_start, '-') && strcmp(now_start, start);
end

function [chain, trace, host] = cluster_job (seed, hold_host)
  % One chain of the cluster test on a server: seeded_chain (SEED), except
  % on the machine named HOLD_HOST: there the job leaves the file
  % /tmp/held.SEED and waits until it is killed, so that the test can take
  % that machine down while its calls run.
  if (strcmp (gethostname (), hold_host))
    fclose (fopen (sprintf ("/tmp/held.%d", seed), "w"));
    pause (600);
  end
  [chain, trace, ~, host] = seeded_chain (seed);
end

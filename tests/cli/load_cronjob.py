"""Loads the CronJobs of a YAML stream (standard input) into the Kubernetes
API's own types (python3-kubernetes) and prints, as JSON, what the types
hold of each: its name, schedule, time zone and the gate's event. A manifest
the types do not take whole (a field they lack, a value of the wrong kind)
fails with status 1. Debian's python3-kubernetes 22 predates the CronJob's
timeZone (Kubernetes 1.24): where its types lack it, timeZone is read from
the manifest and the rest must load whole."""
import json
import sys

import yaml
from kubernetes import client


class Reply:
    def __init__(self, document):
        self.data = json.dumps(document)


def main():
    api = client.ApiClient()
    loaded = []
    for document in yaml.safe_load_all(sys.stdin):
        if document is None:
            continue
        zone = document["spec"].get("timeZone", "")
        if "time_zone" not in client.V1CronJobSpec.attribute_map:
            document["spec"].pop("timeZone", None)
        job = api.deserialize(Reply(document), "V1CronJob")
        back = api.sanitize_for_serialization(job)
        if back != document:
            print("not taken whole:", json.dumps(document), json.dumps(back), file=sys.stderr)
            return 1
        container = job.spec.job_template.spec.template.spec.containers[0]
        env = {e.name: e.value for e in (container.env or [])}
        loaded.append({"name": job.metadata.name, "event_name": job.metadata.annotations["skedo-event"],
                       "schedule": job.spec.schedule,
                       "timeZone": getattr(job.spec, "time_zone", None) or zone, "event": env.get("SKEDO_EVENT", "")})
    json.dump(loaded, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Reads an iCalendar file with python3-icalendar and writes what it holds as
JSON, for the iCalendar writer's tests: per VEVENT, VTODO or VJOURNAL its
type, summary, location, description, categories (joined by ","), uid,
class, priority, dtstart, dtend, last-modified and dtstamp (ISO 8601 in
UTC, or a date), the rule (its parts) and the alarms (action, trigger as
seconds relative to the start or an ISO date-time, description).
Usage: ical_oracle.py <file>"""

import datetime
import json
import sys

import icalendar


def text(component, name):
    value = component.get(name)
    return None if value is None else str(value)


def moment(component, name):
    if component.get(name) is None:
        return None
    value = component.decoded(name)
    if isinstance(value, datetime.datetime):
        if value.tzinfo is None:
            return value.isoformat() + " floating"
        return value.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    return value.isoformat()


def trigger(alarm):
    value = alarm.decoded("trigger")
    if isinstance(value, datetime.timedelta):
        return int(value.total_seconds())
    return value.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def main():
    with open(sys.argv[1], "rb") as source:
        calendar = icalendar.Calendar.from_ical(source.read())
    components = []
    for component in calendar.subcomponents:
        categories = component.get("categories")
        rule = component.get("rrule")
        components.append({
            "type": component.name,
            "summary": text(component, "summary"),
            "location": text(component, "location"),
            "description": text(component, "description"),
            "htmlbody": text(component, "x-irmc-htmlbody"),
            "categories": None if categories is None else ",".join(str(c) for c in categories.cats),
            "uid": text(component, "uid"),
            "class": text(component, "class"),
            "priority": None if component.get("priority") is None else int(component.get("priority")),
            "dtstart": moment(component, "dtstart"),
            "dtend": moment(component, "dtend"),
            "last_modified": moment(component, "last-modified"),
            "dtstamp": moment(component, "dtstamp"),
            "rrule": None if rule is None else {key: [str(v) for v in values] for key, values in rule.items()},
            "alarms": [{"action": text(alarm, "action"), "trigger": trigger(alarm),
                        "description": text(alarm, "description")} for alarm in component.walk("VALARM")],
        })
    json.dump({"version": text(calendar, "version"), "components": components}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
